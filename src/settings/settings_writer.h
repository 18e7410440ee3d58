// The settings file's writer: one background thread that puts the newest
// settings text on disk. The thread that delivers push-to-talk (and owns the
// input hooks) only hands the text over; the flush and the rename, which can
// take a busy disk hundreds of milliseconds, happen here.
#pragma once

#include <string>

struct SettingsWrite {
    std::u16string folder;  // created first; empty when there is none to make
    std::u16string path;
    std::string text;
};

// Hands over the newest text; any text not yet written is dropped for it.
// The write starts a short while after the first text that is waiting, so a
// run of saves (a slider drag, a burst of page messages) is written once.
void QueueSettingsWrite(SettingsWrite write);

// Writes the waiting text at once, returns when it is on disk and ends the
// thread. The run's end calls it after the final save; a later text starts
// the thread again.
void FinishSettingsWrites();

