// The program's UTF-16 text as the Windows API takes it: wchar_t is 16 bits
// there, so the units are the same and only the pointer type differs.
#pragma once

#include <string>

inline const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
