// How long the settings writer waits before it tries a failed text again.
// The program's definition (settings_retry_wait.cpp) waits the whole pause;
// the tests link their own, which reports each pause and shortens it, so
// none of that is in a player's build.
#pragma once

#include <chrono>

std::chrono::milliseconds SettingsRetryWait(std::chrono::milliseconds pause);
