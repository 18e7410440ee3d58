/*
 * Feeds JSON messages to the shell's dispatcher and checks the platform calls they cause, the
 * settings they change and the JSON posted back to the page. Most tests are tables: Fresh resets
 * the shared shell state and the fakes, a row sets what it needs, and the log is compared whole,
 * so an extra, missing or reordered call fails. Later tests call the senders, the escaping and the
 * web message entry point directly.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/shell_state.h"
#include "bridge/shell_protocol.h"
#include "common/text.h"
#include "shell_test.h"
#include "version.h"

namespace {

// The hello for untouched default settings. The version comes from the macro by literal
// concatenation, so a new version needs no edit here, and the opacity is written as a fraction
// with two decimals.
const std::string DefaultHello =
    R"({"type":"shell/hello","version":")" OVERLAY_VERSION_TEXT R"(","mode":"ptt","alwaysOnTop":true,"opacity":1.00,)"
    R"("pttBind":{"kind":"key","code":119,"name":"F8"}})";
// The log joins title and text with a comma and a space, so a change to the balloon's wording must
// be repeated here.
const std::string Balloon =
    "ShowTrayBalloon(Still running, The voice overlay keeps running in the tray. Push to talk stays active.)";
const std::string NullTicket = R"({"type":"shell/steam-ticket","ticket":null})";

// Only the address is used, as a window handle that isn't null.
int FakeWindow;

class ShellProtocol : public ShellTest {
protected:
    // With a window present, a resize asks for its DPI; the row without one clears MainWindow
    // itself.
    void Prepare() override { MainWindow = &FakeWindow; }
};

}  // namespace

// The order is part of the contract: a resize needs the DPI before it can compute the window's
// size, and the web view is fitted after the window has its new size. A missing boolean counts as
// true, while a missing or unknown mode changes nothing and isn't saved.
TEST_F(ShellProtocol, DispatchesEachTypeToItsActionsInOrder) {
    static const struct {
        const char* message;
        // The complete log for the message; an empty list means it was ignored.
        Calls calls;
    } cases[] = {
        {R"({"type":"shell/ready-query"})", {Posted(DefaultHello)}},
        {R"({ "type" : "shell/ready-query" })", {Posted(DefaultHello)}},
        {R"({"type":"shell/set-always-on-top","value":false})", {"ApplyTopmost(0)", "SaveSettings"}},
        {R"({"type":"shell/set-always-on-top"})", {"ApplyTopmost(1)", "SaveSettings"}},
        {R"({"type":"shell/set-opacity","value":0.5})", {"ApplyOpacity(50)", "SaveSettings"}},
        {R"({"type":"shell/set-mode","mode":"open"})", {"SaveSettings"}},
        {R"({"type":"shell/set-mode","mode":"Open"})", {}},
        {R"({"type":"shell/set-mode"})", {}},
        {R"({"type":"shell/set-ptt-capture"})", {"BindingCaptureChanged(1)"}},
        {R"({"type":"shell/set-ptt-capture","active":false})", {"BindingCaptureChanged(0)"}},
        {R"({"type":"shell/resize","height":300})", {"MainWindowDpi", "ResizeMainWindow(460, 300)", "FitWebViewToWindow"}},
        {R"({"type":"shell/drag"})", {"BeginWindowDrag"}},
        {R"({"type":"shell/minimize"})", {"HideMainWindow", Balloon}},
        {R"({"type":"shell/quit"})", {"DestroyMainWindow"}},
        {R"({"type":"shell/steam-ticket-done"})", {"StopTimer(7)"}},  // nothing loaded: nothing to shut down
        // Whole, case-sensitive values only; anything else is ignored.
        {R"({"type":"shell/Quit"})", {}},
        {R"({"type":"shell/quit "})", {}},
        {R"({"type":"shell/"})", {}},
        {R"({"kind":"shell/quit"})", {}},
        {R"("shell/quit")", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Without the reset, settings and log entries of one row would carry over into the next.
        Fresh();
        HandleShellMessage(c.message);
        EXPECT_EQ(CallLog(), c.calls) << c.message;
    }
}

// What the page reference tells authors: a member is found by its quoted
// name wherever that stands, and its value is read by kind, not by its JSON
// type.
TEST_F(ShellProtocol, MembersAreFoundByTheirQuotedNameNotByTheirPlace) {
    static const struct {
        const char* message;
        Calls calls;
    } cases[] = {
        // A quoted literal is still a literal; a number is no boolean.
        {R"({"type":"shell/set-ptt-capture","active":"false"})", {"BindingCaptureChanged(0)"}},
        {R"({"type":"shell/set-always-on-top","value":0})", {"ApplyTopmost(1)", "SaveSettings"}},
        // A string is the next quoted text after the colon, a name included.
        {R"({"type":"shell/set-mode","mode":1,"x":"open"})", {}},
        {R"({"type":"shell/set-mode","mode":1,"open":0})", {"SaveSettings"}},
        // A listed name used as a value is found first; the colon after it
        // is another member's.
        {R"({"type":"shell/set-always-on-top","hint":"value","x":false,"value":true})",
         {"ApplyTopmost(0)", "SaveSettings"}},
        // The first occurrence anywhere wins, also inside a nested object.
        {R"({"data":{"type":"shell/quit"},"type":"shell/minimize"})", {"DestroyMainWindow"}},
        {R"({"type":"shell/resize","size":{"height":300}})",
         {"MainWindowDpi", "ResizeMainWindow(460, 300)", "FitWebViewToWindow"}},
    };
    for (const auto& c : cases) {
        Fresh();
        HandleShellMessage(c.message);
        EXPECT_EQ(CallLog(), c.calls) << c.message;
    }
}

// Fresh leaves the mode at ptt and the capture off, so the unknown mode "talk" must leave ptt
// standing.
TEST_F(ShellProtocol, ModeAndCaptureMessagesChangeOnlyTheirState) {
    static const struct {
        const char* message;
        const char16_t* mode;
        bool capture;
    } cases[] = {
        {R"({"type":"shell/set-mode","mode":"open"})", u"open", false},
        {R"({"type":"shell/set-mode","mode":"ptt"})", u"ptt", false},
        {R"({"type":"shell/set-mode","mode":"talk"})", u"ptt", false},
        {R"({"type":"shell/set-ptt-capture"})", u"ptt", true},
        {R"({"type":"shell/set-ptt-capture","active":true})", u"ptt", true},
        {R"({"type":"shell/set-ptt-capture","active":false})", u"ptt", false},
    };
    for (const auto& c : cases) {
        Fresh();
        HandleShellMessage(c.message);
        EXPECT_EQ(ShellSettings.mode, c.mode) << c.message;
        EXPECT_EQ(PttCaptureActive, c.capture) << c.message;
        // The page caused the change itself, so it gets no echo.
        EXPECT_TRUE(FakePostedMessages().empty()) << c.message;
    }
    // Turning the capture off from the page sends nothing back either.
    PttCaptureActive = true;
    // The table's row with "active":false starts with the capture already off and can't show it
    // being turned off; here it is on first.
    HandleShellMessage(R"({"type":"shell/set-ptt-capture","active":false})");
    EXPECT_FALSE(PttCaptureActive);
    EXPECT_TRUE(FakePostedMessages().empty());
}

// The fraction is multiplied by 100, rounded and then held to 40 to 100: 0.855 gives 85.5 and so
// 86, 0.3 gives 30 and so 40. A missing or quoted value counts as 1. A product outside int32 ends
// at the lower bound, not the upper: 21474836.48 becomes 2147483648, one more than int32 holds,
// and yields 40, while 2 becomes 200 and yields 100.
TEST_F(ShellProtocol, OpacityFromThePageFraction) {
    static const struct {
        const char* value;  // the JSON text after "value":, or null for no value
        int32_t percent;
    } cases[] = {
        {"0.855", 86}, {"0.85", 85}, {"0.5", 50}, {"0.3", 40},     {"0", 40},
        {"2", 100},    {"1.5", 100}, {nullptr, 100}, {"\"0.5\"", 100}, {"-0.2", 40},
        {"nan", 40},   {"inf", 40},  {"1e300", 40},  {"-1e300", 40}, {"21474836.48", 40},
        {"0.405", 41},
    };
    for (const auto& c : cases) {
        Fresh();
        // No row expects 70, so a message that left the opacity untouched would fail.
        ShellSettings.opacity = 70;
        const std::string message = c.value ? std::string(R"({"type":"shell/set-opacity","value":)") + c.value + "}"
                                            : std::string(R"({"type":"shell/set-opacity"})");
        HandleShellMessage(message);
        EXPECT_EQ(ShellSettings.opacity, c.percent) << message;
        // The value is applied and saved even where it had to be replaced by a default or a bound.
        EXPECT_EQ(CallLog(), (Calls{"ApplyOpacity(" + std::to_string(c.percent) + ")", "SaveSettings"})) << message;
    }
    // Called directly, for values handed over as doubles instead of JSON text. 0.994 gives 99.4,
    // which rounds down.
    EXPECT_EQ(OpacityPercentFromFraction(std::numeric_limits<double>::quiet_NaN()), 40);
    EXPECT_EQ(OpacityPercentFromFraction(-std::numeric_limits<double>::infinity()), 40);
    EXPECT_EQ(OpacityPercentFromFraction(0.994), 99);
}

// The height loses its fraction, is held to 140 to 760 and only then scaled by DPI / 96, as is the
// fixed width of 460. At 144 DPI a height of 900 becomes 760 and then 1140; clamping after the
// scaling would give 760. At 120 DPI 333 becomes 416.25, cut to 416. A missing or quoted height
// counts as 180.
TEST_F(ShellProtocol, ResizeScalesTheClampedHeightByTheWindowDpi) {
    static const struct {
        bool window;
        uint32_t dpi;
        const char* height;  // the JSON text after "height":, or null for none
        const char* resize;
    } cases[] = {
        {true, 96, "100", "ResizeMainWindow(460, 140)"},
        {true, 96, "900", "ResizeMainWindow(460, 760)"},
        {true, 96, "300.9", "ResizeMainWindow(460, 300)"},
        {true, 96, nullptr, "ResizeMainWindow(460, 180)"},
        {true, 96, "\"300\"", "ResizeMainWindow(460, 180)"},
        {true, 144, "300", "ResizeMainWindow(690, 450)"},
        {true, 144, "900", "ResizeMainWindow(690, 1140)"},
        {true, 120, "333", "ResizeMainWindow(575, 416)"},
        {true, 96, "-5", "ResizeMainWindow(460, 140)"},
        {true, 96, "nan", "ResizeMainWindow(460, 140)"},
        {true, 96, "1e10", "ResizeMainWindow(460, 140)"},  // beyond int32: the smallest integer, clamped
        {false, 144, "300", "ResizeMainWindow(460, 300)"},  // no window: 96 DPI, and no DPI asked for
    };
    for (const auto& c : cases) {
        Fresh();
        if (!c.window) MainWindow = nullptr;
        // Set for the row without a window too: its 300 stays 300 although the fake would report
        // 144, so the DPI really falls back to 96.
        Fake.dpi = c.dpi;
        const std::string message = c.height ? std::string(R"({"type":"shell/resize","height":)") + c.height + "}"
                                             : std::string(R"({"type":"shell/resize"})");
        HandleShellMessage(message);
        Calls want{c.resize, "FitWebViewToWindow"};
        // The DPI query comes first in the log, and only where there is a window to ask.
        if (c.window) want.insert(want.begin(), "MainWindowDpi");
        EXPECT_EQ(CallLog(), want) << message << " at " << c.dpi;
    }
}

// The rows pick values that are easy to misprint: 40 percent must keep its trailing zero as 0.40,
// the largest 32-bit code must not turn negative, and a name outside ASCII must arrive as UTF-8,
// here the two bytes C3 84.
TEST_F(ShellProtocol, HelloReportsTheCurrentState) {
    static const struct {
        const char16_t* mode;
        bool topmost;
        int32_t opacity;
        uint8_t kind;
        uint32_t code;
        const char16_t* name;
        const char* hello;
    } cases[] = {
        {u"open", false, 85, BIND_MOUSE, 4, u"Mouse 4",
         R"({"type":"shell/hello","version":")" OVERLAY_VERSION_TEXT R"(","mode":"open","alwaysOnTop":false,"opacity":0.85,)"
         R"("pttBind":{"kind":"mouse","code":4,"name":"Mouse 4"}})"},
        {u"ptt", true, 40, BIND_KEY, 4294967295u, u"Key 4294967295",
         R"({"type":"shell/hello","version":")" OVERLAY_VERSION_TEXT R"(","mode":"ptt","alwaysOnTop":true,"opacity":0.40,)"
         R"("pttBind":{"kind":"key","code":4294967295,"name":"Key 4294967295"}})"},
        {u"ptt", true, 99, BIND_KEY, 65, u"\u00C4",
         R"({"type":"shell/hello","version":")" OVERLAY_VERSION_TEXT R"(","mode":"ptt","alwaysOnTop":true,"opacity":0.99,)"
         "\"pttBind\":{\"kind\":\"key\",\"code\":65,\"name\":\"\xC3\x84\"}}"},
    };
    for (const auto& c : cases) {
        Fresh();
        // Written straight into the settings, so the hello must read them when it is sent.
        ShellSettings.mode = c.mode;
        ShellSettings.topmost = c.topmost;
        ShellSettings.opacity = c.opacity;
        ShellSettings.bind_kind = c.kind;
        ShellSettings.bind_code = c.code;
        ShellSettings.bind_name = c.name;
        SendHello();
        EXPECT_EQ(FakePostedMessages(), (Calls{c.hello}));
    }
    // Every request gets its own hello.
    Fresh();
    // Two equal requests in a row must not be merged: a page that asks again gets a full answer.
    HandleShellMessage(R"({"type":"shell/ready-query"})");
    HandleShellMessage(R"({"type":"shell/ready-query"})");
    EXPECT_EQ(FakePostedMessages(), (Calls{DefaultHello, DefaultHello}));
}

// Quotes and backslashes gain a backslash; tab, line feed and carriage return become a space; the
// other control characters below 0x20 used here vanish, and 0x7F stays. The first row's literals
// are split before the e because \x01e would be read as a single escape.
TEST_F(ShellProtocol, BindingNameIsEscapedUnitByUnit) {
    static const struct {
        std::u16string name;
        std::u16string escaped;
    } cases[] = {
        {u"a\"b\\c\td\x01" u"e", u"a\\\"b\\\\c d" u"e"},
        {u"\n\r\x1F\x7F", u"  \x7F"},
        {u"\u00E9\U0001F3AE", u"\u00E9\U0001F3AE"},
        {std::u16string(u"x\xD800y"), std::u16string(u"x\xD800y")},  // a lone surrogate passes unchanged
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.name), c.escaped) << WideToUtf8(c.name);

    // The same rules through the sender: the quote and the backslash are escaped, the tab turns
    // into a space and \x01 is dropped.
    ShellSettings.bind_name = u"\"Q\\\t\x01";
    SendPttBind();
    EXPECT_EQ(FakePostedMessages(),
              (Calls{R"({"type":"shell/ptt-bind","bind":{"kind":"key","code":119,"name":"\"Q\\ "}})"}));
}

// The fixed text takes 35 units, which with 220 makes the limit of 255. The limit counts escaped
// units: 219 letters and a quote would need 221, so the quote goes entirely, while 218 letters and
// a quote fill it exactly. Of 600 backslashes 110 remain, each as a pair.
TEST_F(ShellProtocol, LongBindingNameIsShortenedByWholeCharacters) {
    // {"kind":"key","code":119,"name":" and "} leave 220 units for the name.
    const std::u16string fits(220, u'a');
    const struct {
        std::u16string name;
        std::u16string shownAs;
    } cases[] = {
        {fits, fits},
        {fits + u"b", fits},
        {std::u16string(219, u'a') + u"\"", std::u16string(219, u'a')},          // the escape pair stays whole
        {std::u16string(218, u'a') + u"\"", std::u16string(218, u'a') + u"\\\""},
        {std::u16string(219, u'a') + u"\U0001F3AE", std::u16string(219, u'a')},  // the surrogate pair stays whole
        {std::u16string(218, u'a') + u"\U0001F3AE", std::u16string(218, u'a') + u"\U0001F3AE"},
        {std::u16string(600, u'\\'), std::u16string(220, u'\\')},
        {std::u16string(219, u'a') + u"\t\t", std::u16string(219, u'a') + u" "},
    };
    for (const auto& c : cases) {
        // Only the name changes between rows, so the kind and code around it keep their length and
        // the 220 holds for all of them.
        ShellSettings.bind_name = c.name;
        const std::u16string object = BindingJson();
        EXPECT_EQ(object, u"{\"kind\":\"key\",\"code\":119,\"name\":\"" + c.shownAs + u"\"}") << c.name.size();
        EXPECT_LE(object.size(), 255u);
        // A cut inside an escape pair would leave a lone backslash that swallows the closing
        // quote, and the object would no longer parse.
        EXPECT_TRUE(IsStrictJson(WideToUtf8(object))) << c.name.size();
    }
    // The longest binding still leaves the hello whole.
    ShellSettings.bind_kind = BIND_MOUSE;
    // Together with the kind "mouse", ten digits instead of three lengthen the fixed text by 9
    // units, and each of the 400 quotes doubles when escaped.
    ShellSettings.bind_code = 4294967295u;
    ShellSettings.bind_name = std::u16string(400, u'"');
    ShellSettings.mode = u"open";
    ShellSettings.topmost = false;
    SendHello();
    ASSERT_EQ(FakePostedMessages().size(), 1u);
    // Converted back first, because the limit counts UTF-16 units and the log holds UTF-8.
    EXPECT_LE(Utf8ToWide(FakePostedMessages()[0]).size(), 511u);
}

// The state starts as not held, so a first false is no change and posts nothing. In the last row
// the repeated false is dropped, which leaves three posts for four calls.
TEST_F(ShellProtocol, HeldStateIsPostedOncePerChange) {
    static const struct {
        std::vector<bool> states;
        size_t posts;
    } cases[] = {
        {{false}, 0},
        {{true, true}, 1},
        {{true, false, false, true}, 3},
    };
    for (const auto& c : cases) {
        Fresh();
        for (bool held : c.states) SetPttHeld(held);
        EXPECT_EQ(FakePostedMessages().size(), c.posts);
        EXPECT_EQ(PttHeld, c.states.back());
    }
    Fresh();
    SetPttHeld(true);
    SetPttHeld(false);
    EXPECT_EQ(FakePostedMessages(), (Calls{R"({"type":"shell/ptt","held":true})", R"({"type":"shell/ptt","held":false})"}));

    // Without a web view the state still follows; the page hears only of the next change.
    Fresh();
    Fake.webViewExists = false;
    SetPttHeld(true);
    HandleShellMessage(R"({"type":"shell/ready-query"})");
    EXPECT_TRUE(PttHeld);
    EXPECT_TRUE(Fake.calls.empty());
    Fake.webViewExists = true;
    // No change, since the state was already true, so nothing is posted although the page never
    // heard of it. The release after it is the first message to get through.
    SetPttHeld(true);
    SetPttHeld(false);
    EXPECT_EQ(FakePostedMessages(), (Calls{R"({"type":"shell/ptt","held":false})"}));
}

// A ticket keeps Steam loaded and starts the release timer anew with each request; the page's done
// message, or a failure to get a ticket, releases Steam.
TEST_F(ShellProtocol, SteamTicketRepliesArmOrReleaseSteam) {
    const std::string ticket = R"({"type":"shell/steam-ticket","ticket":"01abff"})";
    InstallFakeSteamLibrary();
    HandleShellMessage(R"({"type":"shell/get-steam-ticket"})");
    HandleShellMessage(R"({"type":"shell/get-steam-ticket"})");
    EXPECT_EQ(FakePostedMessages(), (Calls{ticket, ticket}));
    EXPECT_EQ(FakeCallsStartingWith("StartTimer"), (Calls{"StartTimer(7, 30000)", "StartTimer(7, 30000)"}));
    EXPECT_TRUE(SteamInitialized);

    // Clears the log alone: Steam must stay initialized for the done message to have something to
    // shut down.
    Fake.calls.clear();
    HandleShellMessage(R"({"type":"shell/steam-ticket-done"})");
    // The shutdown function lives in the library, so it has to be found and called before the
    // library is unloaded.
    EXPECT_EQ(Fake.calls, (Calls{"StopTimer(7)", "FindLibraryExport(SteamAPI_Shutdown) -> found", "SteamAPI_Shutdown",
                                 "UnloadLibrary"}));
    EXPECT_FALSE(SteamInitialized);
    EXPECT_EQ(SteamModule, nullptr);

    // A dropped ticket still arms the release.
    Fresh();
    InstallFakeSteamLibrary();
    // The reply has nowhere to go, so no done message can be expected from the page; the timer
    // must run all the same.
    Fake.webViewExists = false;
    HandleShellMessage(R"({"type":"shell/get-steam-ticket"})");
    EXPECT_EQ(FakeCallsStartingWith("StartTimer"), (Calls{"StartTimer(7, 30000)"}));

    // No ticket: the null form, Steam released at once, no timer.
    Fresh();
    InstallFakeSteamLibrary();
    // The library is already loaded when its initialization fails, so it has to be unloaded again
    // on this path.
    Fake.steam.initResult = false;
    HandleShellMessage(R"({"type":"shell/get-steam-ticket"})");
    EXPECT_EQ(FakePostedMessages(), (Calls{NullTicket}));
    EXPECT_TRUE(FakeCallsStartingWith("StartTimer").empty());
    EXPECT_EQ(SteamModule, nullptr);

    // With no library installed, the search ends at the file check: nothing is loaded, and the
    // page still gets an answer.
    Fresh();
    HandleShellMessage(R"({"type":"shell/get-steam-ticket"})");
    EXPECT_EQ(CallLog(), (Calls{"OwnExecutablePath", "PathIsFile(C:\\Games\\Harrowmark\\steam_api64.dll)",
                                Posted(NullTicket)}));
}

// A message is handled only if both its source and its text are present and the source lies under
// the server's base URL. One row's host merely begins with the server's host name and differs
// where the slash should follow, so comparing without that slash would let it in.
TEST_F(ShellProtocol, OnlyTrustedSendersReachTheDispatcher) {
    ServerBaseUrl = u"https://voice.harrowmark.example/";
    const std::u16string quit = u"{\"type\":\"shell/quit\"}";
    const struct {
        std::optional<std::u16string> source;
        std::optional<std::u16string> json;
        bool handled;
    } cases[] = {
        {u"https://voice.harrowmark.example/overlay/", quit, true},
        {u"https://voice.harrowmark.example/overlay/", std::nullopt, false},
        {std::nullopt, quit, false},
        {u"", quit, false},
        {u"https://voice.harrowmark.example.evil.test/overlay/", quit, false},
        {std::u16string(SteamCommunityRootUrl) + u"openid/login", quit, false},
        {u"data:text/html,hello", quit, false},
    };
    for (const auto& c : cases) {
        // Only the log is cleared, so the base URL set above stays in force for the whole table.
        Fake.calls.clear();
        OnWebMessageReceived(c.source, c.json);
        EXPECT_EQ(Fake.calls, c.handled ? Calls{"DestroyMainWindow"} : Calls{})
            << WideToUtf8(c.source.value_or(u"(none)"));
    }
    // The text reaches the dispatcher as UTF-8.
    Fake.calls.clear();
    // The accented letter sits in a member the dispatcher has no use for; the mode must still be
    // found and applied after the conversion.
    OnWebMessageReceived(u"https://voice.harrowmark.example/overlay/",
                         u"{\"type\":\"shell/set-mode\",\"mode\":\"open\",\"note\":\"\u00E9\"}");
    EXPECT_EQ(ShellSettings.mode, u"open");
}
