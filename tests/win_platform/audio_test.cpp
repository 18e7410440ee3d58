// The keep-alive thread must let itself be stopped whatever state it is in.
// run-platform-tests.sh runs this program once with no sound server (the
// thread fails to open a stream and pauses to retry) and, for the feeding
// case alone, once more with a sound server whose one sink discards the
// sound; that run names a file that appears once the server sees our stream.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "audio/keepalive.h"

namespace {

std::set<DWORD> ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    std::set<DWORD> ids;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Starts the keep-alive and gives the id of its thread: the one thread that
// is new right after the start (the audio system's own helper threads come
// later, from inside it, and may outlive it).
DWORD StartAndFindThread() {
    const std::set<DWORD> before = ThreadsOfThisProcess();
    StartAudioKeepAlive();
    std::vector<DWORD> started;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id)) started.push_back(id);
    EXPECT_EQ(started.size(), 1u);
    return started.empty() ? 0 : started.front();
}

// Ended, not merely abandoned after the stop's bounded wait.
bool ThreadEnded(DWORD id) {
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread) return true;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

TEST(AudioKeepAlive, StopsWhileOpeningOrPausing) {
    StopAudioKeepAlive();  // never started: nothing to stop
    // Stopped at once (likely before the first attempt), then stopped while
    // it opens or pauses, then once more to show the state was given back.
    static const DWORD runMs[] = {0, 200, 3500, 0};
    for (const DWORD ms : runMs) {
        const DWORD thread = StartAndFindThread();
        Sleep(ms);
        StopAudioKeepAlive();
        EXPECT_TRUE(ThreadEnded(thread)) << ms;
    }
}

TEST(AudioKeepAlive, FeedsAStreamAndStopsWhileFeeding) {
    const char* seenFile = std::getenv("OVERLAY_AUDIO_STREAM_SEEN");
    ASSERT_NE(seenFile, nullptr) << "run through run-platform-tests.sh";
    const DWORD thread = StartAndFindThread();
    bool seen = false;
    for (int round = 0; round < 1000 && !seen; ++round) {
        seen = GetFileAttributesA(seenFile) != INVALID_FILE_ATTRIBUTES;
        if (!seen) Sleep(10);
    }
    EXPECT_TRUE(seen);
    StopAudioKeepAlive();
    EXPECT_TRUE(ThreadEnded(thread));
}

}  // namespace
