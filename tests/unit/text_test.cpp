#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

using namespace std::string_literals;

TEST(Utf8ToWide, ConvertsAndReplacesEachBadSequence) {
    static const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"", u""},
        {"F8", u"F8"},
        {"a\0b"s, u"a\0b"s},                              // zero characters kept
        {"\xC3\xA9", u"\u00E9"},                            // two bytes
        {"\xE2\x82\xAC", u"\u20AC"},                        // three bytes
        {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},                // four bytes: a surrogate pair
        {"\xE2\x82", u"\uFFFD"},                            // truncated: one replacement
        {"a\xE2\x82z", u"a\uFFFDz"},
        {"\x80", u"\uFFFD"},                                // lone continuation byte
        {"\xC0\x80", u"\uFFFD\uFFFD"},                      // C0 and C1 never lead
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
        // A forbidden second byte joins the lead's bad sequence.
        {"\xE0\x80\x80", u"\uFFFD\uFFFD"},                  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD"},                  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},        // beyond U+10FFFF
        {"\xE1\x80\x41", u"\uFFFDA"},                      // cut short by an ASCII byte
        {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},
        {"\xED\x9F\xBF", u"\uD7FF"},                        // the last units before the limits
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.bytes;
}

TEST(WideToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    static const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"Left Shift", "Left Shift"},
        {u"a\0b"s, "a\0b"s},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},
        {u"x\xD800y"s, "x\xEF\xBF\xBDy"},   // lone high surrogate
        {u"\xDC00"s, "\xEF\xBF\xBD"},       // lone low surrogate
        {u"\xDC00\xD800"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
    };
    for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.text), c.bytes);
}
