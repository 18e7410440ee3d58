// How long one HttpsGet may take in all, the same on every platform, whatever
// pace the server keeps: the per-phase time-outs alone let a server that
// sends a byte now and then hold the start for as long as it likes.
#pragma once

#include <cstdint>

// The start's small answers (the directory's and the version document's):
// the connect phase (resolve and connect, 2500 ms each) and one receive time-out
// (8000 ms), and a few seconds more.
inline constexpr uint32_t HttpsAnswerTimeLimitMs = 16000;
inline constexpr uint32_t HttpsLargestAnswer = 65536;
// A larger resource (the release, up to 32 MiB) may take as long as its
// limit needs at a slow link's pace on top.
inline constexpr uint32_t HttpsSlowestBytesPerSecond = 16384;

constexpr uint32_t HttpsTimeLimitMs(uint32_t maxBytes) {
    if (maxBytes <= HttpsLargestAnswer) return HttpsAnswerTimeLimitMs;
    return HttpsAnswerTimeLimitMs + static_cast<uint32_t>(uint64_t{maxBytes} * 1000 / HttpsSlowestBytesPerSecond);
}
