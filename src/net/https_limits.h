// How long one HttpsGet may take, the same on every platform, whatever pace
// the server keeps: the per-phase time-outs alone let a server that sends a
// byte now and then hold the start for as long as it likes.
#pragma once

#include <cstdint>

// The start's small answers (the directory's and the version document's)
// have a bound on the whole call: the connect phase (resolve and connect,
// 2500 ms each) and one receive time-out (8000 ms), and a few seconds more.
inline constexpr uint32_t HttpsAnswerTimeLimitMs = 16000;
inline constexpr uint32_t HttpsLargestAnswer = 65536;

// A larger resource (the release, up to 32 MiB) must keep a pace instead:
// every window of 16 s, from the request on, brings at least 16 KiB of it,
// or the call ends. A slow but steady link takes as long as it needs; a
// server that trickles is cut off after the first window it fails.
inline constexpr uint64_t HttpsPaceWindowMs = 16000;
inline constexpr uint64_t HttpsPaceWindowBytes = 16384;

constexpr bool HttpsIsPaced(uint32_t maxBytes) { return maxBytes > HttpsLargestAnswer; }

struct HttpsPace {
    uint64_t windowStartMs = 0;
    uint64_t windowStartBytes = 0;
};

// Asked at least once a second or so with the time and the body's bytes so
// far: false once a window has passed with fewer bytes than it needs. A
// window ends at the first question after its 16 s; the next starts there.
constexpr bool HttpsPaceHolds(HttpsPace& pace, uint64_t nowMs, uint64_t bytes) {
    if (nowMs - pace.windowStartMs < HttpsPaceWindowMs) return true;
    if (bytes - pace.windowStartBytes < HttpsPaceWindowBytes) return false;
    pace = {nowMs, bytes};
    return true;
}
