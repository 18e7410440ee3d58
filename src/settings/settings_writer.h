// The settings file's writer: one background thread that puts the newest
// settings text on disk. The thread that delivers push-to-talk (and owns the
// input hooks) only hands the text over; the flush and the rename, which can
// take a busy disk hundreds of milliseconds, happen here.
#pragma once

#include <chrono>
#include <string>

struct SettingsWrite {
    std::u16string folder;  // created first; empty when there is none to make
    std::u16string path;
    std::string text;
};

// Hands over the newest text; any text not yet written is dropped for it.
// The write starts a short while after the first text that is waiting, so a
// run of saves (a slider drag, a burst of page messages) is written once.
// A write that fails keeps its text and is tried again after a pause that
// grows from a second to a minute, until it succeeds or a newer text comes.
void QueueSettingsWrite(SettingsWrite write);

// Writes the waiting text at once (a failed one gets this last try), returns
// when it is on disk or has failed and ends the thread. False when the
// newest text could not be written: the file holds an older one. The run's
// end calls it after the final save; a later text starts the thread again.
bool FinishSettingsWrites();

// For tests, defined by their own code only (tests/fake/settings_retries_testing.cpp):
// each retry's pause is reported to `observe` before it begins, and lasts a
// thousandth of its length unless `shorten` is false. Null puts the real
// pauses back.
void ObserveSettingsRetriesForTesting(void (*observe)(std::chrono::milliseconds pause), bool shorten = true);
