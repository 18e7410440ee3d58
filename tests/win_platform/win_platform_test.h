// Helpers shared by the Windows platform tests.
#pragma once

#include <string>

#include "common/text.h"

inline constexpr char16_t WriteCommandLineSwitch[] = u"--write-command-line";

inline const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline std::u16string Utf16Number(unsigned long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}
