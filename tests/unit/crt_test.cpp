/*
 * Pins down the text-reading and comparing functions of common/crt.h with tables of input and
 * expected result. The number readers take the longest leading part that forms a number and ignore
 * the rest; out-of-range integers are clamped, not wrapped. CrtStrtod also reports the bytes it
 * used, and CrtScanVersion how many numbers it filled, which is how a caller tells a real 0 from
 * no number. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/crt.h"

using namespace std::string_literals;

// The minus sign is applied modulo 2^32 after the digits are read: "-4294967295" gives 1. Digits
// that don't fit give 4294967295 whatever the sign. Only base ten is read, so "0x10" stops at the
// x with 0.
TEST(CrtStrtoul, Reads32BitUnsignedAsWindowsDoes) {
    static const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"119", 119},        {"  \t65", 65},           {"+7", 7},
        {"-1", 4294967295u}, {"-4294967295", 1},       {"4294967295", 4294967295u},
        {"4294967296", 4294967295u}, {"99999999999999999999999", 4294967295u},
        {"-4294967296", 4294967295u}, {"", 0},         {"abc", 0},
        {"12abc", 12},       {"- 5", 0},               {"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CrtStrtoul(c.text), c.value) << c.text;
}

TEST(CrtAtoi, ClampsOnOverflowAsMicrosoftDocuments) {
    static const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"50", 50},           {" 40", 40},               {"-20", -20},
        {"+3x", 3},           {"", 0},                   {"x1", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999", 2147483647},
        {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(CrtAtoi(c.text), c.value) << c.text;
}

TEST(CrtStrtod, ReadsTheCLocaleForms) {
    // The count includes leading white space: " \t\n-5}" is three blanks plus two characters, 5.
    // An unfinished exponent or hex prefix is given back, so "1e+" uses 1 byte and "0x" only its
    // zero.
    static const struct {
        std::string text;
        double value;
        size_t consumed;
    } cases[] = {
        {"300", 300, 3},       {"300.5,", 300.5, 5},     {" \t\n-5}", -5, 5},
        {"1e3", 1000, 3},      {"1e", 1, 1},             {"1e+", 1, 1},
        {".5", 0.5, 2},        {"5.", 5, 2},             {"0x20", 32, 4},
        {"0X1p4", 16, 5},      {"0x", 0, 1},             {"0xg", 0, 1},
        {"-0x.8", -0.5, 5},    {"1e400", INFINITY, 5},   {"-1e400", -INFINITY, 6},
        {"1e-400", 0, 6},      {"inf", INFINITY, 3},     {"-Infinity", -INFINITY, 9},
        {"infinit", INFINITY, 3},
        {"\"300\"", 0, 0},     {"", 0, 0},               {"+", 0, 0},
        {"--5", 0, 0},         {"+-5", 0, 0},            {"e5", 0, 0},
        {"1,5", 1, 1},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that leaves the count unset fails.
        size_t consumed = 99;
        const double value = CrtStrtod(c.text, consumed);
        EXPECT_EQ(consumed, c.consumed) << c.text;
        if (c.consumed) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// NaN compares unequal even to itself, so these forms can't go in the table above.
TEST(CrtStrtod, ReadsNaNFormsAndStopsAtTheEndOfTheText) {
    size_t consumed = 0;
    EXPECT_TRUE(std::isnan(CrtStrtod("nan", consumed)));
    EXPECT_EQ(consumed, 3u);
    EXPECT_TRUE(std::isnan(CrtStrtod("NaN(123)x", consumed)));
    EXPECT_EQ(consumed, 8u);
    // A view into a longer buffer: nothing beyond its end is read.
    const std::string buffer = "12345";
    EXPECT_EQ(CrtStrtod(std::string_view(buffer).substr(0, 2), consumed), 12);
    EXPECT_EQ(consumed, 2u);
}

TEST(CrtScanVersion, CountsTheNumbersFilled) {
    // Text that ends before a first number gives -1, while a wrong character there gives 0. Blanks
    // may precede a number but not a dot: " 2. 0.1" fills three, "1 .4" only one.
    static const struct {
        const char* text;
        int count;
        uint32_t a, b, c;
    } cases[] = {
        {"1.4.1", 3, 1, 4, 1},   {"1.5", 2, 1, 5, 0},    {"2", 1, 2, 0, 0},
        {"1.4.1.9", 3, 1, 4, 1}, {" 2. 0.1", 3, 2, 0, 1}, {"1 .4", 1, 1, 0, 0},
        {"v1.4", 0, 0, 0, 0},    {"", -1, 0, 0, 0},      {"   ", -1, 0, 0, 0},
        {"-1.2", 2, 4294967295u, 2, 0}, {"1..2", 1, 1, 0, 0}, {"99999999999.1", 2, 4294967295u, 1, 0},
    };
    for (const auto& c : cases) {
        uint32_t numbers[3] = {0, 0, 0};
        EXPECT_EQ(CrtScanVersion(c.text, numbers), c.count) << c.text;
        EXPECT_EQ(numbers[0], c.a) << c.text;
        EXPECT_EQ(numbers[1], c.b) << c.text;
        EXPECT_EQ(numbers[2], c.c) << c.text;
    }
}

TEST(CrtStricmp, IgnoresOnlyAsciiCase) {
    EXPECT_EQ(CrtStricmp("ABCdef", "abcDEF"), 0);
    EXPECT_NE(CrtStricmp("abc", "abd"), 0);
    EXPECT_NE(CrtStricmp("abc", "abcd"), 0);
    EXPECT_NE(CrtStricmp("\xC3\x89", "\xC3\xA9"), 0);  // É and é differ: not ASCII
    // The order is that of the case-folded letters; raw bytes would put B (66) before a (97).
    EXPECT_LT(CrtStricmp("a", "B"), 0);
}
