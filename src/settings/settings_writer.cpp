#include "settings/settings_writer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/platform.h"

namespace {

// Long enough that a slider drag or a page's burst of messages is written a
// few times a second at most; short enough that a crash loses little.
constexpr auto GatherInterval = std::chrono::milliseconds(250);

// A disk that refuses a write (full, read-only, a file held by another
// program) is asked again soon, in case the fault was brief, then less and
// less often, so a lasting fault costs an attempt a minute and no more.
constexpr auto FirstRetryPause = std::chrono::milliseconds(1000);
constexpr auto LongestRetryPause = std::chrono::milliseconds(60000);

// Shared by the thread that saves and the writer; every field under lock.
struct WriterState {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<SettingsWrite> waiting;  // the newest text not yet on disk
    bool waitingFailed = false;  // `waiting` is a text whose write failed
    int failedAttempts = 0;      // in a row, since the last write that succeeded
    bool lost = false;           // the last try at the end failed
    bool finishing = false;
    std::thread thread;
    void (*observeRetry)(std::chrono::milliseconds) = nullptr;
    bool shortenRetries = false;
};

// Never destroyed: a writer still waiting when the process ends must not
// meet a destroyed mutex or a joinable thread's terminate.
WriterState& Writer() {
    static WriterState* const state = new WriterState;
    return *state;
}

std::chrono::milliseconds RetryPause(int failedAttempts) {
    auto pause = FirstRetryPause;
    for (int i = 1; i < failedAttempts && pause < LongestRetryPause; ++i) pause *= 2;
    return std::min(pause, LongestRetryPause);
}

// True when the text is in the file.
bool WriteSettingsFile(const SettingsWrite& write) {
    if (!write.folder.empty()) CreateFolder(write.folder);
    // Written beside the file and swapped in whole, so a save that fails
    // part-way leaves the previous settings intact instead of a cut-off file.
    const std::u16string temp = write.path + u".tmp";
    switch (WriteWholeFile(temp, write.text)) {
    case FileWriteResult::NotCreated:
        return false;
    case FileWriteResult::Incomplete:
        RemoveFile(temp);
        return false;
    case FileWriteResult::Written:
        if (ReplaceFileDurably(temp, write.path)) return true;
        RemoveFile(temp);
        return false;
    }
    return false;
}

// Waits before the waiting text is written: the gathering for a new text,
// the retry's pause for a failed one. False when a newer text came during
// the pause: it is gathered like any new text.
bool WaitBeforeWrite(WriterState& writer, std::unique_lock<std::mutex>& lock) {
    if (!writer.waitingFailed) {
        // Later texts replace this one while the interval runs.
        writer.changed.wait_for(lock, GatherInterval, [&] { return writer.finishing; });
        return true;
    }
    auto pause = RetryPause(writer.failedAttempts);
    if (writer.observeRetry) {
        writer.observeRetry(pause);
        if (writer.shortenRetries) pause /= 1000;
    }
    writer.changed.wait_for(lock, pause, [&] { return writer.finishing || !writer.waitingFailed; });
    return writer.finishing || writer.waitingFailed;
}

void RunWriter() {
    WriterState& writer = Writer();
    std::unique_lock lock(writer.lock);
    for (;;) {
        writer.changed.wait(lock, [&] { return writer.waiting || writer.finishing; });
        if (!writer.waiting) return;  // finishing with nothing left
        if (!writer.finishing && !WaitBeforeWrite(writer, lock)) continue;
        SettingsWrite write = std::move(*writer.waiting);
        writer.waiting.reset();
        writer.waitingFailed = false;
        const bool lastTry = writer.finishing;
        // The disk work never holds the lock: a save never waits for a flush.
        lock.unlock();
        const bool written = WriteSettingsFile(write);
        lock.lock();
        if (written) {
            writer.failedAttempts = 0;
            continue;
        }
        ++writer.failedAttempts;
        if (writer.waiting) continue;  // a newer text supersedes the failed one
        if (lastTry) {
            // That was the last try: the file keeps the text before it.
            writer.lost = true;
            writer.failedAttempts = 0;
            return;
        }
        writer.waiting = std::move(write);
        writer.waitingFailed = true;
    }
}

bool StartWriter(WriterState& writer) {
    try {
        writer.thread = std::thread(RunWriter);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

void QueueSettingsWrite(SettingsWrite write) {
    WriterState& writer = Writer();
    std::unique_lock lock(writer.lock);
    // With a new text already waiting the writer is gathering or writing and
    // takes the newest when it is done: waking it once a save would cost a
    // thread switch for every message of a burst. A failed text's pause is
    // cut short: the newer text is gathered and written instead.
    const bool wake = !writer.waiting || writer.waitingFailed;
    writer.waiting = std::move(write);
    writer.waitingFailed = false;
    if (!writer.thread.joinable() && !StartWriter(writer)) {
        // No thread to be had (the system is out of them): written here,
        // late rather than never, and not retried.
        const SettingsWrite now = std::move(*writer.waiting);
        writer.waiting.reset();
        lock.unlock();
        const bool written = WriteSettingsFile(now);
        lock.lock();
        writer.lost = !written;
        return;
    }
    lock.unlock();
    if (wake) writer.changed.notify_one();
}

bool FinishSettingsWrites() {
    WriterState& writer = Writer();
    bool running = false;
    {
        std::lock_guard lock(writer.lock);
        running = writer.thread.joinable();
        writer.finishing = running;
    }
    if (running) {
        writer.changed.notify_one();
        writer.thread.join();
    }
    std::lock_guard lock(writer.lock);
    writer.finishing = false;
    const bool written = !writer.lost;
    writer.lost = false;
    return written;
}

void ObserveSettingsRetriesForTesting(void (*observe)(std::chrono::milliseconds pause), bool shorten) {
    std::lock_guard lock(Writer().lock);
    Writer().observeRetry = observe;
    Writer().shortenRetries = shorten;
}
