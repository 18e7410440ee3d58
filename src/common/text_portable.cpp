// Portable conversions with the results of Windows' CP_UTF8 conversions
// (flags 0): each bad UTF-8 sequence becomes one U+FFFD, each unpaired
// surrogate becomes U+FFFD.
#include "common/text.h"

#include <cstdint>

namespace {

constexpr char16_t Replacement = 0xFFFD;

// Expects a code point that is no surrogate; WideToUtf8 replaces unpaired ones first. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
    std::u16string text;
    // Enough for any input: no sequence gives more units than it has bytes, and four bytes give
    // two.
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        // Narrowed for some leads, because the second byte alone shows an overlong form, a
        // surrogate or a value beyond U+10FFFF. E0 80, for instance, would encode something below
        // U+0800.
        uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no encoded surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or F5 and above can't start a sequence; each is
            // replaced on its own.
            text += Replacement;
            ++i;
            continue;
        }
        size_t taken = 1;
        bool complete = true;
        for (size_t k = 0; k < need; ++k) {
            // Text that ends inside a sequence gives one replacement for all the bytes taken so
            // far.
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<uint8_t>(bytes[i + taken]);
            const uint8_t lo = k == 0 ? low : 0x80;
            const uint8_t hi = k == 0 ? high : 0xBF;
            // Any other unfit byte is left for the next turn: E2 41 gives U+FFFD and then 'A'.
            if (next < lo || next > hi) {
                // A continuation byte that the lead forbids (an overlong form,
                // an encoded surrogate, beyond U+10FFFF) belongs to the bad
                // sequence, as in Windows' conversion.
                if (k == 0 && next >= 0x80 && next <= 0xBF) ++taken;
                complete = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
            ++taken;
        }
        // Advances after a bad sequence too; taken is at least 1, so the loop always ends.
        i += taken;
        if (!complete) {
            text += Replacement;
        } else if (cp >= 0x10000) {
            // U+1F600 leaves F600, whose upper ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (cp >> 10));
            text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            text += static_cast<char16_t>(cp);
        }
    }
    return text;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string bytes;
    // Only a starting size: a unit can need three bytes, and the string then grows.
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Pairs are tested before lone surrogates, since the next branch would match their first
        // half as well.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(bytes, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Steps over the low half, which would otherwise be replaced as unpaired.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only this unit is replaced; the one after it is read afresh, so D83D 0041 gives
            // U+FFFD and 'A'.
            AppendUtf8(bytes, Replacement);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}
