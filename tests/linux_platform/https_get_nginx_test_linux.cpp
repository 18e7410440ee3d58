// HttpsGet against Debian's nginx as a community runs it: HTTP/2 offered
// (libcurl takes it), keep-alive, the JSON answers chunked, the release a
// static file. The scripted servers of the contract test cover the faults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/platform.h"
#include "child_process.h"
#include "common/text.h"
#include "https_ca_bundle_testing.h"

namespace {

class HttpsGetNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/overlay-nginx-tls.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        // Its own address, beside the contract test's servers.
        const pid_t pid = getpid();
        address = "127.104." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
        if (RunCommand({"python3", "-c",
                        "import sys; sys.path.insert(0, sys.argv[1]); import https_server; "
                        "https_server.make_certificates(sys.argv[2], [sys.argv[3]])",
                        OVERLAY_TESTS_COMMON, folder, address}) != 0)
            return;
        server = StartChild({"python3", OVERLAY_TESTS_COMMON "/nginx_server.py", folder, address}, true);
        std::string line;
        ready = ReadChildLine(server, line, 30000) && line == "ready";
        SetHttpsCaBundleForTesting(folder + "/ca.pem");
    }
    static void TearDownTestSuite() {
        StopChild(server);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    void SetUp() override { ASSERT_TRUE(ready) << "nginx did not start"; }

    static inline ChildProcess server;
    static inline std::string folder, address;
    static inline bool ready = false;
};

TEST_F(HttpsGetNginx, AnswersAsItServesThem) {
    std::string release = "MZ";
    for (size_t i = 2; i < 200000; ++i) release += static_cast<char>(i * 7 % 251);
    const struct {
        const char16_t* path;
        uint32_t maxBytes;
        bool ok;
        std::string body;
    } cases[] = {
        {u"/overlay/qsvo", 8192, true, R"({"host":"voice.example"})"},
        {u"/downloads/overlay_version.json", 65536, true,
         R"({"version":"1.4.2","sha256":")" + std::string(64, '0') + "\"}\n"},
        {u"/downloads/release.exe", 33554432, true, release},
        {u"/downloads/release.exe", 199999, false, ""},
        {u"/downloads/missing.exe", 33554432, false, ""},  // nginx's own 404 page
    };
    // One after the other, as the start asks: nothing carries over between calls.
    for (const auto& c : cases) {
        std::string body = "stale";
        EXPECT_EQ(HttpsGet(Utf8ToWide(address), c.path, body, c.maxBytes), c.ok) << WideToUtf8(c.path);
        EXPECT_TRUE(body == c.body) << WideToUtf8(c.path) << ": " << body.size() << " bytes";
    }
}

}  // namespace
