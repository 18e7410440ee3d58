// Helpers shared by the Windows platform tests.
#pragma once

#include <string>

#include "common/text.h"
#include "common/wide_win.h"

inline constexpr char16_t WriteCommandLineSwitch[] = u"--write-command-line";

inline std::u16string Utf16Number(unsigned long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}
