/*
 * Checks the decisions made at startup: which page to load, whether a saved window position is
 * still usable, and how an opacity percentage becomes an alpha value. ParseUrlOverride and
 * OpacityAlpha are tested on their results alone. SettlePageUrl and RestoreWindowPosition also
 * work with globals or the fake's work area, so their cases call ResetFake first and set those
 * inputs after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"
#include "common/text.h"
#include "fake_platform.h"

namespace {

std::string Text(const char16_t* line) { return line ? WideToUtf8(line) : "(null)"; }

}  // namespace

TEST(ParseUrlOverride, AcceptsOnlyAddressesOfThisMachine) {
    // The switch is found anywhere in the line, even inside -x--url=, and the first one decides: a
    // refused first address is not rescued by a good second one. The address ends at a space but
    // not at a tab. The origin ends before the first slash, question mark or hash and gets a slash
    // of its own. After a colon, one to five digits are needed, so an empty port and 123456 are
    // both refused.
    static const struct {
        const char16_t* line;
        bool accepted;
        const char16_t* page;
        const char16_t* origin;
    } cases[] = {
        {u"--url=http://localhost:81/overlay/?debug=1", true, u"http://localhost:81/overlay/?debug=1",
         u"http://localhost:81/"},
        {u"--url=https://127.0.0.1:82", true, u"https://127.0.0.1:82", u"https://127.0.0.1:82/"},
        {u"--url=http://localhost", true, u"http://localhost", u"http://localhost/"},
        {u"--url=http://localhost/app more text", true, u"http://localhost/app", u"http://localhost/"},
        {u"-x--url=http://127.0.0.1/p", true, u"http://127.0.0.1/p", u"http://127.0.0.1/"},
        {u"--url=https://localhost/a\tb", true, u"https://localhost/a\tb", u"https://localhost/"},
        {u"--url=http://localhost?x/y", true, u"http://localhost?x/y", u"http://localhost/"},
        {u"--url=http://localhost#y", true, u"http://localhost#y", u"http://localhost/"},
        {u"--url=http://127.0.0.1:65535?x", true, u"http://127.0.0.1:65535?x", u"http://127.0.0.1:65535/"},
        {u"--url=http://localhost/a --url=http://127.0.0.1/", true, u"http://localhost/a", u"http://localhost/"},
        // The port as the engine reports it back: the scheme's default left out, no leading zeros.
        {u"--url=http://127.0.0.1:80/", true, u"http://127.0.0.1/", u"http://127.0.0.1/"},
        {u"--url=https://localhost:443/overlay/?a=1", true, u"https://localhost/overlay/?a=1", u"https://localhost/"},
        {u"--url=http://localhost:80?x", true, u"http://localhost?x", u"http://localhost/"},
        {u"--url=https://127.0.0.1:443", true, u"https://127.0.0.1", u"https://127.0.0.1/"},
        {u"--url=http://localhost:080/a", true, u"http://localhost/a", u"http://localhost/"},
        {u"--url=http://localhost:443/", true, u"http://localhost:443/", u"http://localhost:443/"},
        {u"--url=https://127.0.0.1:80/", true, u"https://127.0.0.1:80/", u"https://127.0.0.1:80/"},
        {u"--url=http://localhost:08123/a", true, u"http://localhost:8123/a", u"http://localhost:8123/"},
        {u"--url=http://localhost:00000/", true, u"http://localhost:0/", u"http://localhost:0/"},
        // Rejected: wrong form, wrong case, or a host that only begins like a loopback one.
        {nullptr, false, u"", u""},
        {u"", false, u"", u""},
        {u"--url=\"http://localhost/\"", false, u"", u""},
        {u"--url=HTTP://LOCALHOST/", false, u"", u""},
        {u"--URL=http://localhost/", false, u"", u""},
        {u"--url=https://localhos", false, u"", u""},
        {u"--url= http://localhost/", false, u"", u""},
        {u"--url=ftp://localhost/", false, u"", u""},
        {u"--url=http://localhost.evil.example/", false, u"", u""},
        {u"--url=http://localhost@evil.example/", false, u"", u""},
        {u"--url=http://127.0.0.1:80@evil.example/", false, u"", u""},
        {u"--url=http://127.0.0.10/", false, u"", u""},
        {u"--url=http://localhost:/", false, u"", u""},
        {u"--url=http://localhost:123456/", false, u"", u""},
        {u"--url=http://localhost:8a/", false, u"", u""},
        {u"--url=http://evil.example/ --url=http://localhost/", false, u"", u""},
    };
    for (const auto& c : cases) {
        const UrlOverride result = ParseUrlOverride(c.line);
        EXPECT_EQ(result.accepted, c.accepted) << Text(c.line);
        // A refused line must leave both texts empty, so no part of a bad address can be picked up
        // by a caller.
        EXPECT_EQ(result.pageUrl, c.page) << Text(c.line);
        EXPECT_EQ(result.origin, c.origin) << Text(c.line);
    }
}

TEST(SettlePageUrl, DiscoveredPageUnlessAnOverrideIsAccepted) {
    // A refused override acts like none at all: the page is ServerBaseUrl plus overlay/ and
    // OverrideOrigin stays empty. An accepted one supplies both values.
    static const struct {
        const char16_t* line;
        const char16_t* page;
        const char16_t* origin;
    } cases[] = {
        {nullptr, u"https://voice.example/overlay/", u""},
        {u"--url=http://localhost.evil.example/", u"https://voice.example/overlay/", u""},
        {u"--url=http://localhost:81/app", u"http://localhost:81/app", u"http://localhost:81/"},
    };
    for (const auto& c : cases) {
        ResetFake();
        ServerBaseUrl = u"https://voice.example/";
        SettlePageUrl(c.line);
        EXPECT_EQ(PageUrl, c.page) << Text(c.line);
        EXPECT_EQ(OverrideOrigin, c.origin) << Text(c.line);
        // The override changes the page only; the discovered server address has to survive it.
        EXPECT_EQ(ServerBaseUrl, u"https://voice.example/");
    }
}

TEST(RestoreWindowPosition, KeepsOnlyPositionsNearThePrimaryWorkArea) {
    const WindowRect area{100, 50, 1900, 1040};
    const WindowRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    constexpr int32_t none = NoSavedPosition;
    // For this area x may run from 100 - 100 = 0 to 1900 - 60 = 1840, and y from 50 - 20 = 30 to
    // 1040 - 60 = 980, ends included. One bad coordinate discards both. In the huge area, left -
    // 100 wrapped to 32 bits would be 2147483548 and would refuse positions that are inside.
    static const struct {
        WindowRect area;
        int32_t x, y;
        int32_t wantX, wantY;
    } cases[] = {
        {area, 0, 30, 0, 30},            // left - 100, top - 20
        {area, -1, 30, none, none},      // left - 101
        {area, 0, 29, none, none},
        {area, 1840, 980, 1840, 980},    // right - 60, bottom - 60
        {area, 1841, 500, none, none},
        {area, 500, 981, none, none},    // bottom - 59
        {area, INT32_MAX, INT32_MAX, none, none},
        {area, none + 1, 500, none, none},
        {huge, none + 1, none + 1, none + 1, none + 1},  // the edges' arithmetic doesn't wrap
        {huge, INT32_MAX, 0, none, none},
    };
    for (const auto& c : cases) {
        ResetFake();
        Fake.workArea = c.area;
        // RestoreWindowPosition changes its arguments in place, so it gets copies and the table's
        // values stay for the messages.
        int32_t x = c.x, y = c.y;
        RestoreWindowPosition(x, y);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
        EXPECT_EQ(FakeCallsStartingWith("PrimaryWorkArea").size(), 1u);
    }

    ResetFake();  // no saved position: nothing to test, no work area read
    // An x equal to NoSavedPosition is enough to end the check early, and y keeps its 500 instead
    // of being reset too.
    int32_t x = none, y = 500;
    RestoreWindowPosition(x, y);
    EXPECT_EQ(x, none);
    EXPECT_EQ(y, 500);
    EXPECT_TRUE(Fake.calls.empty());
}

TEST(OpacityAlpha, TruncatesPercentTimes255Over100) {
    // 41 * 255 / 100 is 104.55 and gives 104, where rounding would give 105. Percentages above 100
    // end at 255 and negative ones at 0. INT32_MAX has to be limited before the multiplication, or
    // its product would not fit in 32 bits.
    static const struct {
        int32_t percent;
        uint8_t alpha;
    } cases[] = {
        {100, 255}, {40, 102}, {41, 104}, {80, 204}, {99, 252},
        {101, 255}, {INT32_MAX, 255}, {-5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(OpacityAlpha(c.percent), c.alpha) << c.percent;
}
