/*
 * Parses numbers and compares ASCII text held in string views, checking bounds where a C string
 * would rely on its terminator. ReadUnsigned32 is the shared 32-bit reader: CrtStrtoul calls it
 * once, CrtScanVersion up to three times on one advancing index. CrtStrtod takes white space, sign
 * and hexadecimal prefix itself, leaves the rest to std::from_chars, and asks MagnitudeIsLarge
 * only when that reports a value out of range. No state is kept between calls.
 */
#include "common/crt.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Gives text.size() when only white space is left, so callers test the index before they read.
size_t SkipSpace(std::string_view text, size_t i) {
    while (i < text.size() && IsCSpace(text[i])) ++i;
    return i;
}

// Reads an optionally signed decimal number as strtoul does on a 32-bit
// unsigned long. Returns false when no digit follows.
bool ReadUnsigned32(std::string_view text, size_t& i, uint32_t& value) {
    i = SkipSpace(text, i);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // On failure i may already stand past white space and a sign; callers give up then and don't
    // reuse it.
    if (i >= text.size() || !IsDigit(text[i])) return false;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // After an overflow the digits are still consumed, so i ends behind the whole number,
        // where CrtScanVersion looks for the next '.'.
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
            if (magnitude > UINT32_MAX) overflow = true;
        }
    }
    if (overflow) {
        value = UINT32_MAX;
    } else {
        value = static_cast<uint32_t>(magnitude);
        // Unsigned wrap-around: "-1" gives 4294967295. An overflowing number skips this, so its
        // sign has no effect.
        if (negative) value = 0u - value;
    }
    return true;
}

// An estimate of the decimal (or, for hexadecimal, binary) magnitude of the
// number that starts the text, to tell an overflow from an underflow.
bool MagnitudeIsLarge(std::string_view text, bool hex) {
    auto digit = [&](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
    // The value is about 0.d times ten to this power: "123.4" gives 3, "0.001" gives -2.
    long long position = 0;  // digits before the point, less leading zeros
    bool seenNonZero = false, afterPoint = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (!digit(c)) break;
        if (c != '0') seenNonZero = true;
        if (!afterPoint && seenNonZero) ++position;
        if (afterPoint && !seenNonZero) --position;
    }
    long long exponent = 0;
    // In hexadecimal 'e' is a digit, so the exponent is marked by 'p'; subtracting 32 gives the
    // capital letter.
    const char mark = hex ? 'p' : 'e';
    if (i < text.size() && (text[i] == mark || text[i] == mark - 32)) {
        size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        for (; j < text.size() && IsDigit(text[j]); ++j)
            if (exponent < 1000000000) exponent = exponent * 10 + (text[j] - '0');
        if (negative) exponent = -exponent;
    }
    // A hexadecimal digit is worth four bits, while its exponent counts powers of two. "1e400"
    // gives 1 + 400, large; "1e-400" gives 1 - 400, an underflow.
    return (hex ? position * 4 : position) + exponent > 0;
}

}  // namespace

uint32_t CrtStrtoul(std::string_view text) {
    size_t i = 0;
    uint32_t value = 0;
    return ReadUnsigned32(text, i, value) ? value : 0;
}

int32_t CrtAtoi(std::string_view text) {
    size_t i = SkipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping just past 2^31 keeps the 64-bit sum from overflowing however many digits
        // follow.
        if (magnitude > int64_t{INT32_MAX} + 1) break;
    }
    // "-2147483648" has a magnitude above INT32_MAX and takes the INT32_MIN branch, which is also
    // its exact value.
    if (negative) return magnitude > int64_t{INT32_MAX} ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

double CrtStrtod(std::string_view text, size_t& consumed) {
    consumed = 0;
    size_t i = SkipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars accepts a minus of its own, so without this test "+-5" would convert.
    if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0.0;

    std::chars_format format = std::chars_format::general;
    size_t start = i;
    // from_chars takes hexadecimal digits without their "0x", so the prefix is stepped over here,
    // but only when a digit or a point and a digit follow.
    const bool hexPrefix = i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (hexPrefix) {
        const size_t after = i + 2;
        const bool hexDigits =
            after < text.size() && (IsHexDigit(text[after]) ||
                                    (text[after] == '.' && after + 1 < text.size() && IsHexDigit(text[after + 1])));
        if (hexDigits) {
            format = std::chars_format::hex;
            start = after;
        }
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    double value = 0.0;
    const auto result = std::from_chars(first, last, value, format);
    if (result.ptr == first) return 0.0;  // includes "0x" without digits: "0" is read below
    // from_chars leaves value untouched here but still moves ptr past the number, so consumed
    // stays right.
    if (result.ec == std::errc::result_out_of_range) {
        value = MagnitudeIsLarge(std::string_view(first, static_cast<size_t>(result.ptr - first)),
                                 format == std::chars_format::hex)
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    }
    // Counted from the start of text, with white space, sign and prefix: "  -12x" gives 5.
    consumed = static_cast<size_t>(result.ptr - text.data());
    return negative ? -value : value;
}

int CrtScanVersion(std::string_view text, uint32_t numbers[3]) {
    size_t i = 0;
    // Only a test for blank text; i stays 0 because ReadUnsigned32 skips the space itself.
    if (SkipSpace(text, 0) >= text.size()) return -1;
    int filled = 0;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            // The point must follow the number directly. "1.2" stops here with 2 filled, and
            // numbers[2] keeps the caller's preset.
            if (i >= text.size() || text[i] != '.') break;
            ++i;
        }
        uint32_t value = 0;
        if (!ReadUnsigned32(text, i, value)) break;
        numbers[n] = value;
        ++filled;
    }
    return filled;
}

int CrtStricmp(std::string_view a, std::string_view b) {
    auto lower = [](char c) -> int {
        // Unsigned, so that bytes above 0x7F sort after ASCII even where char is signed.
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? u + 32 : u;
    };
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int d = lower(a[i]) - lower(b[i]);
        if (d != 0) return d;
    }
    if (a.size() == b.size()) return 0;
    // The shorter text counts as ending in a zero: "ab" against "abc" gives -99, the negated 'c'.
    return a.size() < b.size() ? -lower(b[n]) : lower(a[n]);
}
