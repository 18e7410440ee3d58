// Keys, key names and the hooks as app/platform.h states them, with input
// made on this suite's display. The core's hook decisions are replaced by a
// recorder (hook_recorder.h), so these tests see exactly what the platform
// hands over.
#include <gtest/gtest.h>

#include <vector>

#include "app/platform.h"
#include "common/text.h"
#include "hook_recorder.h"
#include "ptt/ptt.h"
#include "test_input.h"

namespace {

constexpr uint32_t VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06;
constexpr uint32_t VK_F8 = 0x77, VK_F9 = 0x78, VK_LSHIFT = 0xA0, VK_NUMPAD0 = 0x60;
constexpr uint32_t XButton1Data = 1u << 16, XButton2Data = 2u << 16;

class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { inputReady = StartTestInput(); }
    void SetUp() override {
        ASSERT_TRUE(inputReady) << "no display to make input on";
        keyboard = InstallKeyboardHook();
        mouse = InstallMouseHook();
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(mouse, nullptr);
        Settle();
        // What an earlier test left on its way is through once a key sent
        // now has arrived. The first call of a new hook can be slow on a
        // loaded machine, and the system passes an event on without a hook
        // that doesn't answer in time: the key is sent again then.
        bool heard = false;
        for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
            SendTestKey(VK_F9, true);
            SendTestKey(VK_F9, false);
            heard = Heard({false, MSG_KEYUP, VK_F9, TestScanCode(VK_F9)});
        }
        ASSERT_TRUE(heard);
        HookCalls.clear();
    }
    void TearDown() override {
        RemoveHook(keyboard);
        RemoveHook(mouse);
    }

    // A hook may be installed or removed only as far as the system has
    // seen: a query the platform must answer comes after it.
    static void Settle() { IsKeyDown(VK_F9); }
    static bool Heard(const HookCall& call) {
        return PumpTestInputUntil([&] {
            for (const HookCall& seen : HookCalls)
                if (seen == call) return true;
            return false;
        });
    }
    static void Button(uint32_t virtualKey, bool down) { SendTestButton(virtualKey, down); }

    static inline bool inputReady = false;
    PlatformHandle keyboard = nullptr;
    PlatformHandle mouse = nullptr;
};

TEST_F(Keys, KeyPressAndReleaseReachTheHookOnceEach) {
    const uint32_t scan = TestScanCode(VK_F8);
    EXPECT_EQ(scan, 0x42u);  // the key's place, the same on every platform
    SendTestKey(VK_F8, true);
    SendTestKey(VK_F8, false);
    ASSERT_TRUE(Heard({false, MSG_KEYUP, VK_F8, scan}));
    const std::vector<HookCall> expected = {{false, MSG_KEYDOWN, VK_F8, scan}, {false, MSG_KEYUP, VK_F8, scan}};
    EXPECT_EQ(HookCalls, expected);
}

TEST_F(Keys, MiddleAndSideButtonsReachTheMouseHook) {
    for (uint32_t button : {VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2}) {
        Button(button, true);
        Button(button, false);
    }
    ASSERT_TRUE(Heard({true, MSG_XBUTTONUP, XButton2Data, 0}));
    const std::vector<HookCall> expected = {
        {true, MSG_MBUTTONDOWN, 0, 0},            {true, MSG_MBUTTONUP, 0, 0},
        {true, MSG_XBUTTONDOWN, XButton1Data, 0}, {true, MSG_XBUTTONUP, XButton1Data, 0},
        {true, MSG_XBUTTONDOWN, XButton2Data, 0}, {true, MSG_XBUTTONUP, XButton2Data, 0},
    };
    EXPECT_EQ(HookCalls, expected);
}

TEST_F(Keys, RemovedHookHearsNothingUntilInstalledAgain) {
    RemoveHook(keyboard);
    Settle();
    SendTestKey(VK_F8, true);
    SendTestKey(VK_F8, false);
    // The mouse hook still hears: once its button is through, so are the keys.
    Button(VK_XBUTTON1, true);
    Button(VK_XBUTTON1, false);
    ASSERT_TRUE(Heard({true, MSG_XBUTTONUP, XButton1Data, 0}));
    const std::vector<HookCall> buttonsOnly = {{true, MSG_XBUTTONDOWN, XButton1Data, 0},
                                               {true, MSG_XBUTTONUP, XButton1Data, 0}};
    EXPECT_EQ(HookCalls, buttonsOnly) << "a removed keyboard hook still reported keys";

    HookCalls.clear();
    keyboard = InstallKeyboardHook();
    ASSERT_NE(keyboard, nullptr);
    Settle();
    SendTestKey(VK_F8, true);
    SendTestKey(VK_F8, false);
    EXPECT_TRUE(Heard({false, MSG_KEYUP, VK_F8, TestScanCode(VK_F8)}));
}

TEST_F(Keys, IsKeyDownFollowsKeysAndButtons) {
    static const struct {
        bool key;
        uint32_t virtualKey;
    } cases[] = {
        {true, VK_F8}, {true, VK_LSHIFT}, {true, VK_NUMPAD0},
        {false, VK_MBUTTON}, {false, VK_XBUTTON1}, {false, VK_XBUTTON2},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsKeyDown(c.virtualKey)) << c.virtualKey;
        c.key ? SendTestKey(c.virtualKey, true) : Button(c.virtualKey, true);
        EXPECT_TRUE(PumpTestInputUntil([&] { return IsKeyDown(c.virtualKey); })) << c.virtualKey;
        EXPECT_FALSE(IsKeyDown(c.virtualKey + 1)) << c.virtualKey;
        // Codes outside 1..255 are never down, also when their low byte is.
        EXPECT_FALSE(IsKeyDown(0x100 + c.virtualKey)) << c.virtualKey;
        c.key ? SendTestKey(c.virtualKey, false) : Button(c.virtualKey, false);
        EXPECT_TRUE(PumpTestInputUntil([&] { return !IsKeyDown(c.virtualKey); })) << c.virtualKey;
    }
    EXPECT_FALSE(IsKeyDown(0));
    EXPECT_FALSE(IsKeyDown(256));
}

TEST_F(Keys, KeyNamesComeFromTheLayout) {
    static const struct {
        int32_t argument;  // the scan code in bits 16..23, as the hook reported it
        const char16_t* name;
    } cases[] = {
        {0x42 << 16, u"F8"},
        {0x1E << 16, u"A"},
        // No key: whatever the call answers, the name is empty, which the
        // core turns into its "Key n" fallback.
        {0, u""},
    };
    for (const auto& c : cases) {
        std::u16string name = u"stale";
        const int result = KeyNameText(c.argument, name);
        EXPECT_EQ(name, c.name) << c.argument;
        if (!name.empty()) {
            EXPECT_EQ(result, static_cast<int>(name.size())) << c.argument;
        }
    }
}

}  // namespace
