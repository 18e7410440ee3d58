// The loopback HTTPS servers of the HTTPS contract test, started the way
// each platform's suite needs. Every address answers on port 443; on the
// trusted one the path chooses the answer:
//   /ok "hello"   /agent the request's user agent   /status/N status N with a body
//   /empty   /sized/N N bytes "x"   /chunked/N N bytes "y" in chunks
//   /short and /dropped: less than the announced length, then a clean end or a reset
//   /silent: never answers   /stalled-body: headers and part of a body, then nothing
//   /trickled: the whole answer a byte a second   /trickled-body: a body two bytes a second, 50 s
//   /slow-hello: "hello", its body a byte a second
//   /paced-steady: 80 KiB "p", 4 KiB a second   /paced-trickle: 80 KiB "q", 512 bytes a second
//   /to-http, /to-https: a redirect to /ok
#pragma once

#include <gtest/gtest.h>

#include <string>

struct HttpsTestHosts {
    std::u16string trusted;    // a certificate of the run's own test authority
    std::u16string untrusted;  // a self-signed certificate
    std::u16string mute;       // accepts connections and never speaks
    std::u16string refusing;   // nothing listens there
};

// Empty hosts when there are no servers, so no test ever asks for a name.
HttpsTestHosts StartHttpsTestServers();
void StopHttpsTestServers();

// The servers for a whole suite of tests.
class WithHttpsTestServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hosts = StartHttpsTestServers(); }
    static void TearDownTestSuite() { StopHttpsTestServers(); }
    void SetUp() override { ASSERT_FALSE(hosts.trusted.empty()) << "the test servers did not start"; }

    static inline HttpsTestHosts hosts;
};
