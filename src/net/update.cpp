#include "net/update.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/json_reader.h"
#include "common/crt.h"
#include "common/text.h"
#include "net/pe_version.h"
#include "net/update_platform.h"

namespace {

constexpr uint32_t ManifestLimit = 65536;
constexpr uint32_t ReleaseLimit = 33554432;
constexpr size_t SmallestRelease = 102400;
constexpr size_t DigestLength = 64;
constexpr size_t PublicKeyBytes = 65;  // the uncompressed point: 0x04, X, Y
constexpr size_t SignatureBytes = 64;  // r, then s

bool LooksLikeExecutable(const std::string& release) {
    return release.size() >= SmallestRelease && release[0] == 'M' && release[1] == 'Z';
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Exactly 2 * length hexadecimal digits, as bytes.
bool DecodeHex(std::string_view hex, size_t length, std::string& bytes) {
    if (hex.size() != 2 * length) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// Each key of the space-separated list as its uncompressed point. False
// when one is not one: a build whose key constant is damaged refuses every
// document rather than trusting what is left of the list.
bool DecodePublicKeys(std::string_view list, std::vector<std::string>& keys) {
    keys.clear();
    while (!list.empty()) {
        const size_t blank = list.find(' ');
        const std::string_view hex = list.substr(0, blank);
        list = blank == std::string_view::npos ? std::string_view() : list.substr(blank + 1);
        if (hex.empty()) continue;
        std::string key;
        if (!DecodeHex(hex, PublicKeyBytes, key) || key[0] != 0x04) return false;
        keys.push_back(std::move(key));
    }
    return !keys.empty();
}

// The digest comes from the same server as the release, so it only shows
// that the download is whole. With publishers' keys built in, the document
// must also carry a signature over its version and digest by one of them:
// "signatures" holds one per key the release was signed with, "signature"
// the first of them for builds that read only that member. A key may so be
// added in one release and the old one dropped in a later one, and a player
// who skipped the releases between still updates.
bool SignedByPublisher(std::string_view publicKeysHex, const std::string& manifest, const std::string& version,
                       std::string digest) {
    std::vector<std::string> keys;
    if (!DecodePublicKeys(publicKeysHex, keys)) return false;
    std::vector<std::string> signaturesHex = JsonGetStrings(manifest, "signatures");
    signaturesHex.insert(signaturesHex.begin(), JsonGetString(manifest, "signature"));
    for (char& digit : digest)
        if (digit >= 'A' && digit <= 'F') digit = static_cast<char>(digit - 'A' + 'a');
    const std::string message = version + "\n" + digest;
    std::vector<std::string> tried;
    for (const std::string& hex : signaturesHex) {
        std::string signature;
        if (!DecodeHex(hex, SignatureBytes, signature)) continue;
        if (std::find(tried.begin(), tried.end(), signature) != tried.end()) continue;
        tried.push_back(signature);
        for (const std::string& key : keys)
            if (VerifyP256Signature(key, message, signature)) return true;
    }
    return false;
}

bool SameVersion(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

}  // namespace

bool ParseVersion(std::string_view text, Version& version) {
    uint32_t numbers[3] = {0, 0, 0};
    if (CrtScanVersion(text, numbers) < 2) return false;
    version = {numbers[0], numbers[1], numbers[2]};
    return true;
}

bool IsNewerVersion(const Version& candidate, const Version& current) {
    if (candidate.major != current.major) return candidate.major > current.major;
    if (candidate.minor != current.minor) return candidate.minor > current.minor;
    return candidate.patch > current.patch;
}

bool CheckForUpdate(PlatformHandle instanceMutex, const char16_t* commandLine, std::string_view publicKeysHex) {
    const std::u16string ownPath = OwnExecutablePath();
    if (ownPath.empty()) return false;
    const std::u16string oldCopy = ownPath + u".old";
    const std::u16string newCopy = ownPath + u".new";
    // The previous release, left by an earlier update; while it is still
    // ending this fails and the next start tries again. An executable's
    // read-only attribute goes with it to the old copy, where it would keep
    // that copy from being removed here or replaced by the swap below, and
    // so every later update from being taken.
    ClearReadOnly(oldCopy);
    RemoveFile(oldCopy);

    std::string manifest;
    if (!HttpsGet(ServerHost, UpdateManifestPath, manifest, ManifestLimit)) return false;
    const std::string version = JsonGetString(manifest, "version");
    const std::string digest = JsonGetString(manifest, "sha256");
    if (version.empty() || digest.size() != DigestLength) return false;
    if (!publicKeysHex.empty() && !SignedByPublisher(publicKeysHex, manifest, version, digest)) return false;
    Version candidate, current;
    if (!ParseVersion(version, candidate) || !ParseVersion(WideToUtf8(AppVersion), current)) return false;
    if (!IsNewerVersion(candidate, current)) return false;

    std::string release;
    if (!HttpsGet(ServerHost, UpdateDownloadPath, release, ReleaseLimit)) return false;
    if (!LooksLikeExecutable(release)) return false;
    // An empty digest (the hash provider failed) never matches 64 characters.
    if (CrtStricmp(Sha256Hex(release), digest) != 0) return false;
    // A file that is not the version offered would be offered again at its
    // own start, and swapped in again, at every start after.
    Version inside;
    if (!ReadFileVersionResource(release, inside) || !SameVersion(inside, candidate)) return false;

    switch (WriteWholeFile(newCopy, release)) {
        case FileWriteResult::NotCreated:
            return false;
        case FileWriteResult::Incomplete:
            RemoveFile(newCopy);
            return false;
        case FileWriteResult::Written:
            break;
    }
    if (!MoveFileReplacing(ownPath, oldCopy)) {
        RemoveFile(newCopy);
        return false;
    }
    // Flushed before it takes the old path: a power loss right after the swap
    // must not leave a renamed file that never reached the disk whole.
    if (!ReplaceFileDurably(newCopy, ownPath)) {
        MoveFileReplacing(oldCopy, ownPath);
        RemoveFile(newCopy);
        return false;
    }

    // The new process must be able to create the single-instance mutex afresh.
    if (instanceMutex) CloseInstanceMutex(instanceMutex);
    std::u16string newCommandLine = u"\"" + ownPath + u"\"";
    if (commandLine && *commandLine) newCommandLine += u" " + std::u16string(commandLine);
    StartProcess(ownPath, newCommandLine);
    return true;
}
