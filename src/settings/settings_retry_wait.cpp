// Alone in its file: a test program that defines SettingsRetryWait itself
// never takes this one from the library.
#include "settings/settings_retry_wait.h"

std::chrono::milliseconds SettingsRetryWait(std::chrono::milliseconds pause) { return pause; }
