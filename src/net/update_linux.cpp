// Linux installs are updated by their package manager: the program never
// replaces itself.
#include "app/platform.h"

bool TakeUpdate(const char16_t*) { return false; }
