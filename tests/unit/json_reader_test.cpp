#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/json_reader.h"

using namespace std::string_literals;

TEST(JsonGetString, FindsTheFirstQuotedKeyWhereverItStands) {
    static const struct {
        std::string text;
        const char* key;
        std::string value;
    } cases[] = {
        {R"({"type":"shell/quit"})", "type", "shell/quit"},
        {R"({ "type" : "shell/quit" })", "type", "shell/quit"},
        {R"({"name":"type","type":"x"})", "type", "x"},  // found in a value; its colon is the real key's
        {R"({"a":"mode","b":1})", "mode", ""},            // the colon after it has no quoted text
        {R"({"subtype":"x"})", "type", ""},               // the tail of another key
        {R"({"Type":"x"})", "type", ""},                  // case-sensitive
        {R"({"a":1,"b":"x"})", "a", "b"},                 // not a string: the next quoted text
        {R"({"v":"a\"b"})", "v", "a\"b"},
        {R"({"v":"a\nb"})", "v", "anb"},                  // escapes are not decoded
        {R"({"v":"a\\b\/c"})", "v", "a\\b/c"},
        {R"({"v":"\u00e9"})", "v", "u00e9"},
        {R"({"v":"abc)", "v", "abc"},                     // no closing quote
        {"{\"v\":\"ab\\", "v", "ab\\"},                   // a backslash ends the text
        {"{\"v\":\"a\x01\xC3\xA9\"}", "v", "a\x01\xC3\xA9"},
        {R"({"v"})", "v", ""},                            // no colon
        {R"({"v":)", "v", ""},                            // no quote after the colon
        {"", "v", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonGetString(c.text, c.key), c.value) << c.text;
}

TEST(JsonGetStrings, ReadsAnArrayOfStringsUpToItsFirstOtherElement) {
    using List = std::vector<std::string>;
    static const struct {
        std::string text;
        List values;
    } cases[] = {
        {R"({"v":["a","b"]})", {"a", "b"}},
        {"{\"v\" :\n [ \"a\" ,\t\"b\" ] }", {"a", "b"}},
        {R"({"v":[]})", {}},
        {R"({"v":["a\"b"]})", {"a\"b"}},          // escapes as JsonGetString leaves them
        {R"({"v":["a",1,"b"]})", {"a"}},           // stops at the first element that is not a string
        {R"({"v":["a" "b"]})", {"a"}},             // no comma: the array ends
        {R"({"v":["a",)", {"a"}},                  // cut after a comma
        {R"({"v":["ab)", {"ab"}},                  // no closing quote
        {R"({"v":"a"})", {}},                      // a string, not an array
        {R"({"w":["a"]})", {}},
        {R"({"v")", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonGetStrings(c.text, "v"), c.values) << c.text;
}

TEST(JsonGetBool, TakesTheNearerLiteralWithinSevenBytesOfTheColon) {
    static const struct {
        const char* text;
        bool fallback;
        bool value;
    } cases[] = {
        {R"({"active":true})", false, true},
        {R"({"active": false})", true, false},
        {R"({"active":"true"})", false, true},
        {R"({"active":1})", false, false},
        {R"({"active":1,"x":true})", false, true},  // "true" begins seven bytes after the colon
        {R"({"active":      true})", false, true},  // six spaces
        {R"({"active":       true})", false, false}, // seven spaces: too far
        {R"({"active":false,"b":true})", true, false},
        {R"({"active":null})", true, true},
        {R"({"other":true})", false, false},
        {R"({"active":tru)", true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonGetBool(c.text, "active", c.fallback), c.value) << c.text;
}

TEST(JsonGetNumber, ConvertsLikeStrtodAfterSpaces) {
    static const struct {
        const char* text;
        double value;
    } cases[] = {
        {R"({"height":300})", 300},     {R"({"height": 300.5})", 300.5}, {R"({"height":"300"})", 180},
        {R"({"height":-5})", -5},       {R"({"height":1e3})", 1000},     {R"({"height":})", 180},
        {R"({"height":0x20})", 32},     {"{\"height\":\t\n 7}", 7},      {R"({"height":1e999})", INFINITY},
        {R"({"width":300})", 180},      {R"({"height":)", 180},          {R"({"height":  .5})", 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonGetNumber(c.text, "height", 180), c.value) << c.text;
    EXPECT_TRUE(std::isnan(JsonGetNumber(R"({"value":nan})", "value", 1.0)));
}

TEST(JsonReader, NeverReadsPastTheGivenLength) {
    // The view ends inside a longer buffer; the bytes after it must not count.
    const std::string buffer = R"({"value":12345678,"type":"shell/quit"})";
    const std::string_view cut = std::string_view(buffer).substr(0, 11);  // {"value":12
    EXPECT_EQ(JsonGetNumber(cut, "value", 0), 12);
    EXPECT_EQ(JsonGetString(cut, "type"), "");
    EXPECT_EQ(JsonGetString(std::string_view(buffer).substr(0, 30), "type"), "shel");
}
