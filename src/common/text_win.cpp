// Windows: the system's own UTF-8 conversions, measured first and then
// converted into a string of exactly the measured length.
#include <windows.h>

#include "common/text.h"

// With flags of 0, malformed bytes become U+FFFD instead of failing the call, so an empty result
// means empty input, oversized input or a failed conversion.
std::u16string Utf8ToWide(std::string_view bytes) {
    // The API takes int lengths and treats a length of 0 as an error, so both cases are turned
    // away before the cast.
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int length = static_cast<int>(bytes.size());
    // An explicit length keeps a terminator out of the count: the bytes C3 A9 give units == 1.
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return {};
    std::u16string text(static_cast<size_t>(units), u'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length,
                                            reinterpret_cast<wchar_t*>(text.data()), units);
    if (written != units) return {};
    return text;
}

std::string WideToUtf8(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    // CP_UTF8 requires the last two arguments to be null. A surrogate pair, length 2, measures as
    // 4 bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, units, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, units, length, bytes.data(), size, nullptr, nullptr);
    if (written != size) return {};
    return bytes;
}
