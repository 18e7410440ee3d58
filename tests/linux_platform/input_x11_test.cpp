// Push-to-talk input on a real X server: an Xvfb started by the test, input
// made by XTest from a connection of the test's own.
// Qt and GoogleTest before X11, whose macros (None, Bool) break both.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/platform.h"
#include "child_process.h"
#include "hook_recorder.h"
#include "ptt/ptt.h"

namespace {

// The number of the side button sits in the high 16 bits: button 1 is 0x10000 and button 2 is
// 0x20000.
constexpr uint32_t XButton1Data = 1u << 16;
constexpr uint32_t XButton2Data = 2u << 16;

// Input is sent through the test's own connection, travels through the X server to the hooks and
// ends up in HookCalls while the Qt loop runs. The tests compare that list with what they sent, so
// it must be emptied between tests.
class InputX11 : public ::testing::Test {
protected:
    // One X server and one application for the whole suite: the platform
    // file keeps its connection for the life of the process.
    static void SetUpTestSuite() {
        // Xvfb picks a free display itself and writes its number to this pipe. Both ends are
        // close-on-exec; StartChild keeps the write end open for this one child.
        int displayPipe[2];
        ASSERT_EQ(pipe2(displayPipe, O_CLOEXEC), 0);
        server = StartChild({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp",
                             "-screen", "0", "320x240x24"},
                            false, {displayPipe[1]});
        // With our copy of the write end closed, the read below sees the end of output if Xvfb
        // dies, instead of waiting the full 30 seconds.
        close(displayPipe[1]);
        // Not a real child, only a wrapper that lets ReadChildLine read the pipe; it must not be
        // given to StopChild.
        ChildProcess reader{-1, displayPipe[0]};
        std::string number;
        ASSERT_TRUE(ReadChildLine(reader, number, 30000)) << "Xvfb did not start";
        close(displayPipe[0]);
        // Must be set before anything connects: both XOpenDisplay(nullptr) and the hooks find the
        // server through it. The number 99 becomes ":99".
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "input_x11_test";
        static char* argv[] = {name, nullptr};
        application = new QCoreApplication(argc, argv);
        sender = XOpenDisplay(nullptr);
        ASSERT_NE(sender, nullptr);
    }
    static void TearDownTestSuite() {
        // Closed while the server still runs, since Xlib ends the process when it finds its
        // connection broken.
        XCloseDisplay(sender);
        StopChild(server);
    }
    void SetUp() override {
        keyboard = InstallKeyboardHook();
        mouse = InstallMouseHook();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(mouse, nullptr);
        HookCalls.clear();
    }
    void TearDown() override {
        RemoveHook(keyboard);
        RemoveHook(mouse);
    }

    static KeyCode Key(KeySym keysym) { return XKeysymToKeycode(sender, keysym); }
    static void Press(KeySym keysym, bool down) {
        XTestFakeKeyEvent(sender, Key(keysym), down, 0);
        // XSync returns once the server has handled the event, so the key state can be asked for
        // straight afterwards.
        XSync(sender, False);
    }
    static void Button(unsigned button, bool down) {
        XTestFakeButtonEvent(sender, button, down, 0);
        XSync(sender, False);
    }
    // Runs the main loop, waking every 20 ms, until the event arrives; the
    // bound only keeps a broken run from hanging.
    static bool RunUntilCalled(const HookCall& call) {
        // WaitForMoreEvents blocks until something happens; the timer makes sure the deadline is
        // looked at even when no input comes.
        QTimer wake;
        wake.start(20);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            // The whole list is searched before waiting, so a call that arrived earlier counts
            // too. Old calls must be cleared first if the same one is expected again.
            for (const HookCall& seen : HookCalls) {
                if (seen == call) return true;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return false;
    }
    // A key press and release that marks the end of what came before.
    static void Marker(KeySym keysym, uint32_t virtualKey) {
        Press(keysym, true);
        Press(keysym, false);
        // X key codes lie 8 above the scan codes reported to the core, so key code 74 is scan code
        // 66.
        const uint32_t scan = Key(keysym) - 8u;
        // Events arrive in the order they were made, so once the marker's release is here, all
        // earlier input has been reported.
        ASSERT_TRUE(RunUntilCalled({false, MSG_KEYUP, virtualKey, scan}));
        // Takes the marker's own press and release off the end: four recorded calls become the two
        // that the test made.
        HookCalls.resize(HookCalls.size() - 2);
    }

    static inline ChildProcess server;
    static inline QCoreApplication* application = nullptr;
    static inline Display* sender = nullptr;
    PlatformHandle keyboard = nullptr;
    PlatformHandle mouse = nullptr;
};

}  // namespace

TEST_F(InputX11, KeyPressAndReleaseReachTheCoreOnceEach) {
    const uint32_t scan = Key(XK_F8) - 8u;
    Press(XK_F8, true);
    Press(XK_F8, false);
    // The marker lets the test compare the complete list, so a key reported twice would fail it.
    Marker(XK_F9, 0x78);
    const std::vector<HookCall> expected = {{false, MSG_KEYDOWN, 0x77, scan}, {false, MSG_KEYUP, 0x77, scan}};
    EXPECT_EQ(HookCalls, expected);
}

TEST_F(InputX11, MiddleAndSideButtonsReachTheCoreOthersDoNot) {
    // Six buttons are pressed but only three may be reported: 2 is the middle one, and 8 and 9 are
    // the side buttons. Buttons 1, 3 and 4 must leave no trace.
    for (unsigned button : {1u, 3u, 4u, 2u, 8u, 9u}) {
        Button(button, true);
        Button(button, false);
    }
    Marker(XK_F9, 0x78);
    const std::vector<HookCall> expected = {
        {true, MSG_MBUTTONDOWN, 0, 0},            {true, MSG_MBUTTONUP, 0, 0},
        {true, MSG_XBUTTONDOWN, XButton1Data, 0}, {true, MSG_XBUTTONUP, XButton1Data, 0},
        {true, MSG_XBUTTONDOWN, XButton2Data, 0}, {true, MSG_XBUTTONUP, XButton2Data, 0},
    };
    EXPECT_EQ(HookCalls, expected);
}

TEST_F(InputX11, RemovedHookHearsNothingUntilInstalledAgain) {
    RemoveHook(keyboard);
    Press(XK_F8, true);
    Press(XK_F8, false);
    Button(8, true);
    Button(8, false);
    // The side button serves as the marker here: its release was sent after the keys, so any key
    // report would have arrived by now. The two calls counted next are its press and release.
    ASSERT_TRUE(RunUntilCalled({true, MSG_XBUTTONUP, XButton1Data, 0}));
    EXPECT_EQ(HookCalls.size(), 2u) << "a removed keyboard hook still reported keys";

    // Otherwise the search below would also look through the calls of the first half.
    HookCalls.clear();
    // Stored in the fixture's field so that TearDown removes the new hook and not the old handle.
    keyboard = InstallKeyboardHook();
    Press(XK_F8, true);
    Press(XK_F8, false);
    EXPECT_TRUE(RunUntilCalled({false, MSG_KEYUP, 0x77, Key(XK_F8) - 8u}));
}

TEST_F(InputX11, IsKeyDownFollowsTheServerState) {
    static const struct {
        bool key;
        unsigned what;  // keysym or button
        uint32_t virtualKey;
    } cases[] = {
        {true, XK_F8, 0x77},
        {true, XK_Shift_R, 0xA1},
        {true, XK_KP_Insert, 0x60},
        {false, 2, 4},
        {false, 8, 5},
        {false, 9, 6},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsKeyDown(c.virtualKey)) << c.virtualKey;
        // The same column holds a keysym or a button number, and the flag decides which kind of
        // input is sent.
        c.key ? Press(c.what, true) : Button(c.what, true);
        EXPECT_TRUE(IsKeyDown(c.virtualKey)) << c.virtualKey;
        // The neighbouring code must stay up. For the middle button, code 4, that is 5, the first
        // side button, so a mix-up of the two would show.
        EXPECT_FALSE(IsKeyDown(c.virtualKey + 1)) << c.virtualKey;
        c.key ? Press(c.what, false) : Button(c.what, false);
        EXPECT_FALSE(IsKeyDown(c.virtualKey)) << c.virtualKey;
    }
    // Codes just outside 1 to 255 must read as not pressed.
    EXPECT_FALSE(IsKeyDown(0));
    EXPECT_FALSE(IsKeyDown(256));
}

TEST_F(InputX11, KeyNamesComeFromTheLayout) {
    static const struct {
        KeySym keysym;
        std::u16string name;
    } cases[] = {
        {XK_F8, u"F8"}, {XK_a, u"A"}, {XK_1, u"1"}, {XK_KP_Insert, u"Num 0"},
        {XK_Return, u"Enter"}, {XK_Prior, u"Page Up"}, {XK_semicolon, u";"},
    };
    for (const auto& c : cases) {
        std::u16string name = u"stale";
        // The scan code goes into the bits from 16 up, so scan code 66 is passed as 66 << 16.
        const int argument = static_cast<int>((Key(c.keysym) - 8u) << 16);
        // The result is the length of the name in UTF-16 units: 2 for "F8", 5 for "Num 0".
        EXPECT_EQ(KeyNameText(argument, name), static_cast<int>(c.name.size())) << XKeysymToString(c.keysym);
        EXPECT_EQ(name, c.name) << XKeysymToString(c.keysym);
    }
    std::u16string name = u"stale";
    EXPECT_EQ(KeyNameText(0, name), 0);  // key code 8: below every real key
    EXPECT_EQ(name, u"");
}

TEST(InputX11WithoutDisplay, PushToTalkIsOffAndSaidOnce) {
    // A fresh process: the connection of other tests must not be inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the statement in a newly started copy of the program. It exits
    // with 0 only if all four calls behave as without a display, and the exact match on its error
    // output fails if the message appears twice.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            std::u16string name;
            const bool off = InstallKeyboardHook() == nullptr && InstallMouseHook() == nullptr &&
                             !IsKeyDown(0x77) && KeyNameText(66 << 16, name) == 0;
            std::exit(off ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq("Push-to-talk is unavailable: it needs an X11 display with XInput 2 (an X11 session, or "
                      "XWayland in a Wayland session).\n"));
}
