// What only the X11 input has: buttons that are never push-to-talk, names
// from the X layout, and a session without an X display.
// GoogleTest before X11, whose macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "../platform/hook_recorder.h"
#include "../platform/test_input.h"
#include "app/platform.h"
#include "ptt/ptt.h"
#include "test_input_x11.h"

namespace {

class KeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartTestInput()) << "Xvfb did not start";
        keyboard = InstallKeyboardHook();
        mouse = InstallMouseHook();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(mouse, nullptr);
        IsKeyDown(0x78);  // a round trip: the selection is in effect once it answers
        ASSERT_TRUE(Marker());
        HookCalls.clear();
    }
    // A key press and release that marks the end of what came before.
    static bool Marker() {
        SendTestXKey(XK_F9, true);
        SendTestXKey(XK_F9, false);
        const HookCall marker = {false, MSG_KEYUP, 0x78, TestScanCodeOfKeysym(XK_F9)};
        return PumpTestInputUntil([&] { return !HookCalls.empty() && HookCalls.back() == marker; });
    }
    void TearDown() override {
        RemoveHook(keyboard);
        RemoveHook(mouse);
    }

    PlatformHandle keyboard = nullptr;
    PlatformHandle mouse = nullptr;
};

}  // namespace

TEST_F(KeysX11, LeftRightAndWheelNeverReachTheCore) {
    for (unsigned button : {1u, 3u, 4u, 5u}) {
        SendTestXButton(button, true);
        SendTestXButton(button, false);
    }
    ASSERT_TRUE(Marker());
    EXPECT_EQ(HookCalls.size(), 2u) << "a button other than middle or side reached the core";
}

TEST_F(KeysX11, RightShiftIsItsOwnKey) {
    SendTestXKey(XK_Shift_R, true);
    EXPECT_TRUE(PumpTestInputUntil([] { return IsKeyDown(0xA1); }));
    EXPECT_FALSE(IsKeyDown(0xA0));
    SendTestXKey(XK_Shift_R, false);
    EXPECT_TRUE(PumpTestInputUntil([] { return !IsKeyDown(0xA1); }));
}

TEST_F(KeysX11, KeyNamesComeFromTheLayout) {
    static const struct {
        KeySym keysym;
        std::u16string name;
    } cases[] = {
        {XK_1, u"1"}, {XK_KP_Insert, u"Num 0"}, {XK_Return, u"Enter"}, {XK_Prior, u"Page Up"}, {XK_semicolon, u";"},
    };
    for (const auto& c : cases) {
        std::u16string name = u"stale";
        const int argument = static_cast<int>(TestScanCodeOfKeysym(c.keysym) << 16);
        EXPECT_EQ(KeyNameText(argument, name), static_cast<int>(c.name.size())) << XKeysymToString(c.keysym);
        EXPECT_EQ(name, c.name) << XKeysymToString(c.keysym);
    }
    std::u16string name = u"stale";
    EXPECT_EQ(KeyNameText(0, name), 0);  // key code 8: below every real key
    EXPECT_EQ(name, u"");
}

TEST(KeysX11WithoutDisplay, PushToTalkIsOffAndSaidOnce) {
    // A fresh process: the connection of other tests must not be inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            std::u16string name;
            const bool off = InstallKeyboardHook() == nullptr && InstallMouseHook() == nullptr &&
                             !IsKeyDown(0x77) && KeyNameText(66 << 16, name) == 0;
            std::exit(off ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::Eq("Push-to-talk through X11 is unavailable: it needs an X11 display with XInput 2 (an X11 "
                      "session, or XWayland in a Wayland session); in a Wayland session it works only through the "
                      "desktop's global shortcuts, where the desktop has them (KDE Plasma's, or the desktop "
                      "portal's).\n"));
}
