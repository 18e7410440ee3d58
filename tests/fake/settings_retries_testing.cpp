// The settings writer's retries as the tests see them: each pause reported
// before it begins, and a thousandth of its length unless asked for the real one. Linked in place of the
// program's SettingsRetryWait (src/settings/settings_retry_wait.cpp).
#include <atomic>

#include "settings/settings_retry_wait.h"
#include "settings/settings_writer.h"

namespace {
std::atomic<void (*)(std::chrono::milliseconds)> Observer{nullptr};
std::atomic<bool> Shorten{true};
}

void ObserveSettingsRetriesForTesting(void (*observe)(std::chrono::milliseconds pause), bool shorten) {
    Shorten = shorten;
    Observer = observe;
}

std::chrono::milliseconds SettingsRetryWait(std::chrono::milliseconds pause) {
    const auto observe = Observer.load();
    if (!observe) return pause;
    observe(pause);
    return Shorten ? pause / 1000 : pause;
}
