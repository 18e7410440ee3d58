// Whole-string conversions between UTF-8 bytes and UTF-16 text. Malformed
// input is not an error: each bad sequence or unpaired surrogate becomes
// U+FFFD; embedded zero characters are converted like any other.
#pragma once

#include <string>
#include <string_view>

std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view text);
