// The keep-alive thread must let itself be stopped whatever state it is in:
// with no sound server here it fails to open a stream and pauses to retry.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "audio/keepalive.h"

namespace {

size_t ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    size_t count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

TEST(AudioKeepAlive, StopsWhateverItIsDoing) {
    StopAudioKeepAlive();  // never started: nothing to stop
    const size_t before = ThreadsOfThisProcess();
    // Stopped at once (likely before the first attempt), then stopped while
    // it opens or pauses, then once more to show the state was given back.
    static const DWORD runMs[] = {0, 200, 3500, 0};
    for (const DWORD ms : runMs) {
        StartAudioKeepAlive();
        Sleep(ms);
        StopAudioKeepAlive();
        // Ended, not abandoned after the stop's bounded wait.
        EXPECT_EQ(ThreadsOfThisProcess(), before) << ms;
    }
}

}  // namespace
