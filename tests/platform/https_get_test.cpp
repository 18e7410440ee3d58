// HttpsGet as app/platform.h states it, against this suite's loopback
// servers (https_test_servers.h): true only for status 200 with a whole,
// non-empty body within the limit; the body empty whenever false.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "common/text.h"
#include "https_test_servers.h"
#include "net/https_limits.h"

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
        // Slow but within the call's bound: a few seconds for five bytes.
        {u"/slow-hello", 8192, true, "hello"},
    };
    for (const auto& c : cases) {
        std::string body = "left over from before";
        EXPECT_EQ(HttpsGet(hosts.trusted, c.path, body, c.maxBytes), c.ok) << WideToUtf8(c.path);
        EXPECT_EQ(body, c.body) << WideToUtf8(c.path);
    }
}

constexpr uint32_t ReleaseLimit = 33554432;

// Runs HttpsGet for each case side by side and waits for them all: a call
// that runs far past `guard` (a phase left without a bound) would
// otherwise hold the suite until its own time limit, so it is named and the
// run ended instead.
struct Fetched {
    bool ok = false;
    std::string body;
};

template <typename Case, size_t N>
std::vector<Fetched> FetchSideBySide(const Case (&cases)[N], std::chrono::milliseconds guard) {
    std::vector<Fetched> results(N);
    bool finished[N] = {};
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            std::string body = "stale";
            const bool ok = HttpsGet(cases[i].host, cases[i].path, body, cases[i].maxBytes);
            std::lock_guard<std::mutex> hold(lock);
            results[i] = {ok, body};
            finished[i] = true;
            done.notify_all();
        });
    {
        std::unique_lock<std::mutex> hold(lock);
        const auto allFinished = [&] {
            for (const bool f : finished)
                if (!f) return false;
            return true;
        };
        if (!done.wait_for(hold, guard, allFinished)) {
            for (size_t i = 0; i < N; ++i)
                if (!finished[i]) std::fprintf(stderr, "HttpsGet still waiting: %s\n", cases[i].what);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    for (auto& thread : threads) thread.join();
    return results;
}

TEST_F(HttpsGetContract, ALargeDownloadKeepsItsPaceOrEnds) {
    // The release's limit: no bound on the whole call, 16 KiB in every 16 s.
    // Both answers would take a bound computed from the limit (over half an
    // hour) easily; the steady one lasts longer than one window, and longer
    // than such a bound a thousand times shorter.
    const struct {
        const char* what;
        std::u16string host;
        const char16_t* path;
        uint32_t maxBytes;
        bool ok;
        std::string body;
    } cases[] = {
        {"80 KiB at a steady 4 KiB a second", hosts.trusted, u"/paced-steady", ReleaseLimit, true,
         std::string(81920, 'p')},
        {"80 KiB at 512 bytes a second", hosts.trusted, u"/paced-trickle", ReleaseLimit, false, ""},
    };
    // The trickle would take 160 s to arrive whole.
    const auto results = FetchSideBySide(cases, std::chrono::seconds(120));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i].ok, cases[i].ok) << cases[i].what;
        EXPECT_TRUE(results[i].body == cases[i].body) << cases[i].what << ": " << results[i].body.size() << " bytes";
    }
}

TEST_F(HttpsGetContract, NoTrustedAnswerGivesFalseAndNoBody) {
    // The release's limit gives the call no bound on its whole, only a pace
    // to keep: a server that stalls is ended by the bound of its phase or
    // by the pace.
    const struct {
        const char* what;
        std::u16string host;
        const char16_t* path;
        uint32_t maxBytes;
    } cases[] = {
        {"certificate of no trusted authority", hosts.untrusted, u"/ok", 8192},
        {"nothing listens: refused", hosts.refusing, u"/ok", 8192},
        {"accepts, never starts the handshake", hosts.mute, u"/ok", ReleaseLimit},
        // The servers below hold the connection for as long as the client
        // keeps it: only the client's own bound on that phase ends the call.
        {"handshake, then never answers", hosts.trusted, u"/silent", ReleaseLimit},
        {"headers and part of the body, then nothing", hosts.trusted, u"/stalled-body", ReleaseLimit},
        // Never silent for long, so no receive time-out ends them: only the
        // bound on the whole call (or, for the headers, libcurl's stall bound,
        // which counts body bytes only).
        {"the whole answer a byte a second", hosts.trusted, u"/trickled", 8192},
        {"a body two bytes a second", hosts.trusted, u"/trickled-body", 8192},
    };
    // Side by side, so the servers that never answer cost one wait.
    const auto results = FetchSideBySide(cases, std::chrono::milliseconds(HttpsAnswerTimeLimitMs + 20000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(results[i].ok) << cases[i].what;
        EXPECT_TRUE(results[i].body.empty()) << cases[i].what;
    }
}

}  // namespace
