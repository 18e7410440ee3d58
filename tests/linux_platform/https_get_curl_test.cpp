// HttpsGet against real TLS servers on loopback port 443, with a
// certificate authority made for this run and trusted by this process only.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "child_process.h"
#include "common/text.h"
#include "net/https_get_testing.h"

namespace {

// One address per role and per test process: parallel test processes never
// share a listener, and none uses the 127.0.0.x names of the deployment.
std::string Loopback(int role) {
    const pid_t pid = getpid();
    return "127." + std::to_string(100 + role) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

const std::string Trusted = Loopback(0);
const std::string Untrusted = Loopback(1);
const std::string Silent = Loopback(2);
const std::string Refusing = Loopback(3);  // nothing listens there

class HttpsGetCurl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/overlay-tls.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        server = StartChild({"python3", OVERLAY_TLS_SERVER, folder, Trusted, Untrusted, Silent}, true);
        std::string line;
        ASSERT_TRUE(ReadChildLine(server, line, 30000) && line == "ready") << "TLS server did not start";
        SetHttpsCaBundleForTests(folder + "/ca.pem");
    }
    static void TearDownTestSuite() {
        StopChild(server);
        std::filesystem::remove_all(folder);
    }

    static bool Get(const std::string& host, const std::string& path, std::string& body,
                    uint32_t maxBytes = 65536) {
        body = "left over from before";
        return HttpsGet(Utf8ToWide(host), Utf8ToWide(path), body, maxBytes);
    }

    static inline ChildProcess server;
    static inline std::string folder;
};

}  // namespace

TEST_F(HttpsGetCurl, AnswersOfTheServer) {
    static const struct {
        const char* path;
        uint32_t maxBytes;
        bool ok;
        std::string body;
    } cases[] = {
        {"/ok", 65536, true, "hello"},
        {"/agent", 65536, true, "QuarrystoneVoiceOverlay"},
        {"/status/404", 65536, false, ""},
        {"/status/500", 65536, false, ""},
        {"/empty", 65536, false, ""},
        // The limit, declared in Content-Length and found while reading.
        {"/sized/1000", 1000, true, std::string(1000, 'x')},
        {"/sized/1001", 1000, false, ""},
        {"/chunked/50000", 50000, true, std::string(50000, 'y')},
        {"/chunked/50001", 50000, false, ""},
        // A body cut short is never taken for the whole one.
        {"/short", 65536, false, ""},
        {"/dropped", 200000, false, ""},
        // A redirect to plain http is refused, though http://TRUSTED/ok answers.
        {"/to-http", 65536, false, ""},
        {"/to-https", 65536, true, "hello"},
    };
    for (const auto& c : cases) {
        std::string body;
        EXPECT_EQ(Get(Trusted, c.path, body, c.maxBytes), c.ok) << c.path;
        EXPECT_EQ(body, c.body) << c.path;
    }
}

TEST_F(HttpsGetCurl, ConnectionFailuresGiveFalseAndNoBody) {
    static const struct {
        const char* what;
        std::string host;
    } cases[] = {
        {"untrusted certificate", Untrusted},
        {"refused connection", Refusing},
        // Each would reach the server's /ok if it were pasted into a URL.
        {"host carrying a path", Trusted + "/ok#"},
        {"host carrying credentials", "user@" + Trusted},
        {"empty host", ""},
    };
    for (const auto& c : cases) {
        std::string body;
        EXPECT_FALSE(Get(c.host, "/ok", body)) << c.what;
        EXPECT_TRUE(body.empty()) << c.what;
    }
}

TEST_F(HttpsGetCurl, ServerThatNeverAnswersGivesFalse) {
    std::string body;
    EXPECT_FALSE(Get(Silent, "/ok", body));
    EXPECT_TRUE(body.empty());
}
