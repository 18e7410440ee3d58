// What only Windows has of keys and hooks: the hook chain of other programs
// and the extended-key bit of a key name.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "../platform/hook_recorder.h"
#include "../platform/test_input.h"
#include "app/platform.h"

namespace {

// A hook of "another program", installed before ours: it sees an event only
// if our hook passes it on.
std::vector<HookCall> LaterHookCalls;
LRESULT CALLBACK LaterKeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        LaterHookCalls.push_back({false, static_cast<uint32_t>(wParam), event->vkCode, event->scanCode});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(KeysWin, KeyboardHookPassesEveryEventOn) {
    ASSERT_TRUE(StartTestInput());
    HookCalls.clear();
    HHOOK later = SetWindowsHookExW(WH_KEYBOARD_LL, LaterKeyboardHook, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(later, nullptr);
    PlatformHandle hook = InstallKeyboardHook();
    ASSERT_NE(hook, nullptr);
    SendTestKey(VK_ESCAPE, true);
    SendTestKey(VK_ESCAPE, false);
    PumpTestInputUntil([] { return LaterHookCalls.size() >= 2; });
    RemoveHook(hook);
    UnhookWindowsHookEx(later);
    EXPECT_EQ(HookCalls.size(), 2u);
    EXPECT_EQ(LaterHookCalls, HookCalls);
}

TEST(KeysWin, TheExtendedBitPicksTheKey) {
    std::u16string name;
    EXPECT_EQ(KeyNameText((0x4B << 16) | (1 << 24), name), 4);
    EXPECT_EQ(name, u"Left");
}

}  // namespace
