#include "settings/settings_writer.h"

#include <chrono>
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

// Shared by the thread that saves and the writer; every field under lock.
struct WriterState {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<SettingsWrite> waiting;  // the newest text not yet taken
    bool finishing = false;
    std::thread thread;
};

// Never destroyed: a writer still waiting when the process ends must not
// meet a destroyed mutex or a joinable thread's terminate.
WriterState& Writer() {
    static WriterState* const state = new WriterState;
    return *state;
}

void WriteSettingsFile(const SettingsWrite& write) {
    if (!write.folder.empty()) CreateFolder(write.folder);
    // Written beside the file and swapped in whole, so a save that fails
    // part-way leaves the previous settings intact instead of a cut-off file.
    const std::u16string temp = write.path + u".tmp";
    switch (WriteWholeFile(temp, write.text)) {
    case FileWriteResult::NotCreated:
        return;
    case FileWriteResult::Incomplete:
        RemoveFile(temp);
        return;
    case FileWriteResult::Written:
        if (!ReplaceFileDurably(temp, write.path)) RemoveFile(temp);
        return;
    }
}

void RunWriter() {
    WriterState& writer = Writer();
    std::unique_lock lock(writer.lock);
    for (;;) {
        writer.changed.wait(lock, [&] { return writer.waiting || writer.finishing; });
        if (!writer.waiting) return;  // finishing with nothing left
        // Later texts replace this one while the interval runs.
        writer.changed.wait_for(lock, GatherInterval, [&] { return writer.finishing; });
        const SettingsWrite write = std::move(*writer.waiting);
        writer.waiting.reset();
        // The disk work never holds the lock: a save never waits for a flush.
        lock.unlock();
        WriteSettingsFile(write);
        lock.lock();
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
    // With a text already waiting the writer is gathering or writing and
    // takes the newest when it is done: waking it once a save would cost a
    // thread switch for every message of a burst.
    const bool wake = !writer.waiting;
    writer.waiting = std::move(write);
    if (!writer.thread.joinable() && !StartWriter(writer)) {
        // No thread to be had (the system is out of them): written here,
        // late rather than never.
        const SettingsWrite now = std::move(*writer.waiting);
        writer.waiting.reset();
        lock.unlock();
        WriteSettingsFile(now);
        return;
    }
    lock.unlock();
    if (wake) writer.changed.notify_one();
}

void FinishSettingsWrites() {
    WriterState& writer = Writer();
    {
        std::lock_guard lock(writer.lock);
        if (!writer.thread.joinable()) return;
        writer.finishing = true;
    }
    writer.changed.notify_one();
    writer.thread.join();
    std::lock_guard lock(writer.lock);
    writer.finishing = false;
}
