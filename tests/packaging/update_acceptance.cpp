// Answers whether the shell's own update sequence would install a published
// release: the version document and the release file are served to
// CheckForUpdate through the fake platform, as the running 1.4.1 fetches them.
// Usage: update_acceptance <overlay_version.json> <release.exe> <sha256 of the release>
// Prints "installed" (exit 0) or "refused" (exit 1).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/shell_state.h"
#include "fake_platform.h"
#include "net/update.h"

namespace {

bool ReadFile(const char* path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string document, release;
    if (argc != 4 || !ReadFile(argv[1], document) || !ReadFile(argv[2], release)) {
        std::fprintf(stderr, "usage: update_acceptance <overlay_version.json> <release.exe> <sha256>\n");
        return 2;
    }
    ResetFake();
    ServerHost = u"voice.example";
    Fake.files[Fake.ownPath] = "the running release";
    // The fake's hash provider answers with the digest the caller computed.
    Fake.sha256 = argv[3];
    Fake.https[{ServerHost, UpdateManifestPath}] = {true, document};
    Fake.https[{ServerHost, UpdateDownloadPath}] = {true, release};
    const bool installed = CheckForUpdate(nullptr, nullptr) && Fake.files[Fake.ownPath] == release;
    std::puts(installed ? "installed" : "refused");
    return installed ? 0 : 1;
}
