// HttpsGet as app/platform.h states it, against this suite's loopback
// servers (https_test_servers.h): true only for status 200 with a whole,
// non-empty body within the limit; the body empty whenever false.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "common/text.h"
#include "https_test_servers.h"

namespace {

using HttpsGetContract = WithHttpsTestServers;

TEST_F(HttpsGetContract, AnswersByStatusBodyAndLimit) {
    static const struct {
        const char16_t* path;
        uint32_t maxBytes;
        bool ok;
        std::string body;
    } cases[] = {
        {u"/ok", 8192, true, "hello"},
        {u"/agent", 8192, true, "QuarrystoneVoiceOverlay"},
        {u"/status/404", 8192, false, ""},
        {u"/status/500", 8192, false, ""},
        {u"/status/204", 8192, false, ""},
        {u"/empty", 8192, false, ""},
        // The limit, as announced and as found while reading; over more than
        // one 16384-byte read, so it is tested per chunk.
        {u"/sized/1000", 1000, true, std::string(1000, 'x')},
        {u"/sized/1001", 1000, false, ""},
        {u"/sized/40000", 40000, true, std::string(40000, 'x')},
        {u"/sized/40001", 40000, false, ""},
        {u"/chunked/40000", 40000, true, std::string(40000, 'y')},
        {u"/chunked/40001", 40000, false, ""},
        {u"/chunked/50000", 50000, true, std::string(50000, 'y')},
        {u"/chunked/50001", 50000, false, ""},
        // A body cut short is never taken for the whole one, whether the
        // connection ends cleanly or is reset.
        {u"/short", 65536, false, ""},
        {u"/dropped", 200000, false, ""},
        // Redirects stay on https.
        {u"/to-http", 8192, false, ""},
        {u"/to-https", 8192, true, "hello"},
    };
    for (const auto& c : cases) {
        std::string body = "left over from before";
        EXPECT_EQ(HttpsGet(hosts.trusted, c.path, body, c.maxBytes), c.ok) << WideToUtf8(c.path);
        EXPECT_EQ(body, c.body) << WideToUtf8(c.path);
    }
}

TEST_F(HttpsGetContract, NoTrustedAnswerGivesFalseAndNoBody) {
    const struct {
        const char* what;
        std::u16string host;
        const char16_t* path;
    } cases[] = {
        {"certificate of no trusted authority", hosts.untrusted, u"/ok"},
        {"nothing listens: refused", hosts.refusing, u"/ok"},
        {"accepts, never starts the handshake", hosts.mute, u"/ok"},
        // The servers below hold the connection for as long as the client
        // keeps it: only the client's own bound on that phase ends the call.
        {"handshake, then never answers", hosts.trusted, u"/silent"},
        {"headers and part of the body, then nothing", hosts.trusted, u"/stalled-body"},
    };
    // Side by side, so the servers that never answer cost one wait.
    bool results[std::size(cases)] = {};
    std::string bodies[std::size(cases)];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            bodies[i] = "stale";
            results[i] = HttpsGet(cases[i].host, cases[i].path, bodies[i], 8192);
        });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(results[i]) << cases[i].what;
        EXPECT_TRUE(bodies[i].empty()) << cases[i].what;
    }
}

}  // namespace
