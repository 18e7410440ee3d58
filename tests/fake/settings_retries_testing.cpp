// The settings writer's retries as the tests see them: each pause reported
// before it begins, and a thousandth of its length. Linked in place of the
// program's SettingsRetryWait (src/settings/settings_retry_wait.cpp).
#include <atomic>

#include "settings/settings_retry_wait.h"
#include "settings/settings_writer.h"

namespace {
std::atomic<void (*)(std::chrono::milliseconds)> Observer{nullptr};
}

void ObserveSettingsRetriesForTesting(void (*observe)(std::chrono::milliseconds pause)) { Observer = observe; }

std::chrono::milliseconds SettingsRetryWait(std::chrono::milliseconds pause) {
    const auto observe = Observer.load();
    if (!observe) return pause;
    observe(pause);
    return pause / 1000;
}
