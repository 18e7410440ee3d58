// What only the libcurl fetch needs: the host goes into a URL there, so a
// host that carries more than a name must never reach another resource.
#include <gtest/gtest.h>

#include <string>

#include "../platform/https_test_servers.h"
#include "app/platform.h"

namespace {

using HttpsGetCurl = WithHttpsTestServers;

TEST_F(HttpsGetCurl, HostsThatAreNoNameGiveFalseAndNoBody) {
    const struct {
        const char* what;
        std::u16string host;
    } cases[] = {
        // Each would reach the server's /ok if it were pasted into a URL.
        {"host carrying a path", hosts.trusted + u"/ok#"},
        {"host carrying credentials", u"user@" + hosts.trusted},
        {"empty host", u""},
    };
    for (const auto& c : cases) {
        std::string body = "stale";
        EXPECT_FALSE(HttpsGet(c.host, u"/ok", body, 65536)) << c.what;
        EXPECT_TRUE(body.empty()) << c.what;
    }
}

}  // namespace
