// The servers are this process's child, on addresses of its own: parallel
// test processes never share a listener, and none uses the 127.0.0.x names
// of the deployment. The child makes a test authority, which only this
// process trusts.
#include "../platform/https_test_servers.h"

#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "common/text.h"
#include "https_ca_bundle_testing.h"

namespace {

ChildProcess Server;
std::string Folder;

std::string Loopback(int role) {
    const pid_t pid = getpid();
    return "127." + std::to_string(100 + role) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

}  // namespace

HttpsTestHosts StartHttpsTestServers() {
    char pattern[] = "/tmp/overlay-tls.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    Folder = pattern;
    const HttpsTestHosts hosts = {Utf8ToWide(Loopback(0)), Utf8ToWide(Loopback(1)), Utf8ToWide(Loopback(2)),
                                  Utf8ToWide(Loopback(3))};
    Server = StartChild({"python3", OVERLAY_TLS_SERVER, Folder, Loopback(0), Loopback(1), Loopback(2)}, true);
    std::string line;
    if (!ReadChildLine(Server, line, 30000) || line != "ready") return {};
    SetHttpsCaBundleForTesting(Folder + "/ca.pem");
    return hosts;
}

void StopHttpsTestServers() {
    StopChild(Server);
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
}
