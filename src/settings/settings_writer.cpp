#include "settings/settings_writer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/platform.h"
#include "settings/settings_retry_wait.h"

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
    bool joining = false;       // a FinishSettingsWrites waits for the thread's end
    bool lastFinished = true;   // what the last FinishSettingsWrites answered
    std::condition_variable joined;
    std::thread thread;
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

enum class WriteOutcome {
    OnDisk,
    InFileOnly,  // in the file, but the folder's flush failed: a crash may bring the old one back
    NotWritten,  // the file keeps the text before
};

WriteOutcome WriteSettingsFile(const SettingsWrite& write) {
    if (!write.folder.empty()) CreateFolder(write.folder);
    // Written beside the file and swapped in whole, so a save that fails
    // part-way leaves the previous settings intact instead of a cut-off file.
    const std::u16string temp = write.path + u".tmp";
    switch (WriteWholeFile(temp, write.text)) {
    case FileWriteResult::NotCreated:
        return WriteOutcome::NotWritten;
    case FileWriteResult::Incomplete:
        RemoveFile(temp);
        return WriteOutcome::NotWritten;
    case FileWriteResult::Written:
        if (ReplaceFileDurably(temp, write.path)) return WriteOutcome::OnDisk;
        // The rename took place and only what follows it failed.
        if (!PathIsFile(temp)) return WriteOutcome::InFileOnly;
        RemoveFile(temp);
        return WriteOutcome::NotWritten;
    }
    return WriteOutcome::NotWritten;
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
    const auto pause = SettingsRetryWait(RetryPause(writer.failedAttempts));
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
        const WriteOutcome outcome = WriteSettingsFile(write);
        lock.lock();
        if (outcome == WriteOutcome::OnDisk) {
            writer.failedAttempts = 0;
            continue;
        }
        ++writer.failedAttempts;
        if (writer.waiting) continue;  // a newer text supersedes the failed one
        if (lastTry) {
            // That was the last try. A text that is in the file but not
            // flushed is all the end can do: the file holds the newest.
            writer.lost = outcome == WriteOutcome::NotWritten;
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
    // While another thread joins the writer, the thread object is that
    // one's: the writer, still finishing, takes this text too.
    if (!writer.joining && !writer.thread.joinable() && !StartWriter(writer)) {
        // No thread to be had (the system is out of them): written here,
        // late rather than never, and not retried.
        const SettingsWrite now = std::move(*writer.waiting);
        writer.waiting.reset();
        lock.unlock();
        const WriteOutcome outcome = WriteSettingsFile(now);
        lock.lock();
        writer.lost = outcome == WriteOutcome::NotWritten;
        return;
    }
    lock.unlock();
    if (wake) writer.changed.notify_one();
}

bool FinishSettingsWrites() {
    WriterState& writer = Writer();
    std::unique_lock lock(writer.lock);
    // One caller at a time joins the writer; another one (a fatal error on
    // another thread while the main thread's end waits here) waits for that
    // join and then reports the same outcome.
    if (writer.joining) {
        writer.joined.wait(lock, [&] { return !writer.joining; });
        if (!writer.waiting) return writer.lastFinished;
    }
    if (writer.waiting && !writer.thread.joinable() && !StartWriter(writer)) writer.lost = true;
    if (writer.thread.joinable()) {
        writer.finishing = true;
        writer.joining = true;
        lock.unlock();
        writer.changed.notify_one();
        writer.thread.join();
        lock.lock();
        writer.joining = false;
        writer.joined.notify_all();
    }
    writer.finishing = false;
    writer.lastFinished = !writer.lost;
    writer.lost = false;
    return writer.lastFinished;
}
