// The audio keep-alive: a thread of its own renders silence on the default
// output device for the whole run, so the process always holds an audio
// session named after the program. It shares only its stop event.
#pragma once

#include "app/platform_handle.h"

// Creates the stop event and, if that worked, starts the thread.
void StartAudioKeepAlive();

// Sets the stop event, waits at most 3000 ms for the thread, then lets go of
// the thread and the event whatever the wait gave.
void StopAudioKeepAlive();

// The thread's whole work, on the calling thread, until `stopEvent` is set
// (the platform's event: a manual-reset event on Windows, an eventfd on
// Linux). A stop already set when it begins opens no stream.
void RunAudioKeepAlive(PlatformHandle stopEvent);
