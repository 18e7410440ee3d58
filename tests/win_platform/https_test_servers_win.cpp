// run-platform-tests.sh starts the servers before the tests, on the
// addresses OVERLAY_TEST_NET names: NET.5 trusted, NET.6 self-signed, NET.7
// mute, and nothing on NET.8. Its test authority is trusted in the prefix.
#include "../platform/https_test_servers.h"

#include <cstdlib>

#include "common/text.h"

HttpsTestHosts StartHttpsTestServers() {
    const char* net = std::getenv("OVERLAY_TEST_NET");
    if (net == nullptr) return {};
    const auto host = [&](const char* last) { return Utf8ToWide(std::string(net) + "." + last); };
    return {host("5"), host("6"), host("7"), host("8")};
}

void StopHttpsTestServers() {}
