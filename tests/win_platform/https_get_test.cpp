// HttpsGet against the loopback servers that run-platform-tests.sh starts on
// the addresses OVERLAY_TEST_NET names: NET.5 has a certificate of the run's
// trusted CA (and plain http on port 80), NET.6 a self-signed one, NET.7
// accepts and never speaks, and nothing listens on NET.8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/platform.h"
#include "common/text.h"

namespace {

// Empty without the servers, so that no test ever asks for a name lookup.
std::u16string Host(char last) {
    const char* net = std::getenv("OVERLAY_TEST_NET");
    return net ? Utf8ToWide(std::string(net) + "." + last) : std::u16string();
}


TEST(HttpsGet, AnswersByStatusBodyAndLimit) {
    ASSERT_FALSE(Host('5').empty()) << "run through run-platform-tests.sh";
    static const struct {
        const char16_t* path;
        uint32_t maxBytes;
        bool ok;
        size_t bodySize;
    } cases[] = {
        {u"/ok", 8192, true, 5},
        {u"/status/404", 8192, false, 0},
        {u"/status/500", 8192, false, 0},
        {u"/empty", 8192, false, 0},
        // Over more than one 16384-byte read, so the limit is tested per chunk.
        {u"/sized/40000", 40000, true, 40000},
        {u"/sized/40001", 40000, false, 0},
        {u"/chunked/40000", 40000, true, 40000},
        {u"/chunked/40001", 40000, false, 0},
        // A connection cut before the announced length has delivered only
        // part of the resource. (A failing read is the other sign of a cut;
        // Wine reports every cut it sees as a clean end, so no server here
        // can make one.)
        {u"/short", 65536, false, 0},
        {u"/dropped", 200000, false, 0},
        // Redirects within https are followed; one to plain http is not,
        // though http://NET.5/ok would answer.
        {u"/to-https", 8192, true, 5},
        {u"/to-http", 8192, false, 0},
    };
    for (const auto& c : cases) {
        std::string body = "left over from before";
        EXPECT_EQ(HttpsGet(Host('5'), c.path, body, c.maxBytes), c.ok) << WideToUtf8(c.path);
        EXPECT_EQ(body.size(), c.bodySize) << WideToUtf8(c.path);
    }
    std::string body;
    ASSERT_TRUE(HttpsGet(Host('5'), u"/ok", body, 8192));
    EXPECT_EQ(body, "hello");
}

TEST(HttpsGet, FailsWithoutATrustedAnswer) {
    ASSERT_FALSE(Host('5').empty()) << "run through run-platform-tests.sh";
    static const struct {
        char host;
        const char16_t* path;
    } cases[] = {
        {'6', u"/ok"},      // certificate of no trusted authority
        {'8', u"/ok"},      // nothing listens: refused
        {'7', u"/ok"},      // accepts, never starts the handshake
        // Each server below holds the connection open for as long as the
        // client keeps it: only the client's own bound on that phase ends
        // the call.
        {'5', u"/silent"},        // handshake, then never answers
        {'5', u"/stalled-body"},  // headers and part of the body, then nothing
    };
    // Concurrently, so the servers that never answer cost one wait.
    bool results[std::size(cases)] = {};
    std::string bodies[std::size(cases)];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            bodies[i] = "stale";
            results[i] = HttpsGet(Host(cases[i].host), cases[i].path, bodies[i], 8192);
        });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(results[i]) << i;
        EXPECT_TRUE(bodies[i].empty()) << i;
    }
}

}  // namespace
