// Key state, key names and the low-level hooks, with input injected by
// SendInput. The core's hook decisions are replaced by a recorder, so these
// tests see exactly what the hook procedures hand over.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "app/platform.h"
#include "app/shell_state.h"
#include "ptt/ptt.h"

namespace {

struct HookEvent {
    int32_t code;
    uint32_t message;
    uint32_t first;   // virtual key, or mouseData
    uint32_t second;  // scan code (keyboard only)
    bool operator==(const HookEvent&) const = default;
};
std::vector<HookEvent> KeyboardEvents;
std::vector<HookEvent> MouseEvents;

}  // namespace

void OnKeyboardHookEvent(int32_t code, uint32_t message, uint32_t virtualKey, uint32_t scanCode) {
    KeyboardEvents.push_back({code, message, virtualKey, scanCode});
}

void OnMouseHookEvent(int32_t code, uint32_t message, uint32_t mouseData) {
    // Moves are noise here; only button events are looked at.
    if (message != WM_MOUSEMOVE) MouseEvents.push_back({code, message, mouseData, 0});
}

namespace {

void SendKey(WORD virtualKey, WORD scanCode, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

void SendMouseButton(DWORD flags, DWORD data) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// The hooks are called through this thread's message queue. Waits at most
// `rounds` short pauses for the events to arrive.
void PumpUntil(const std::vector<HookEvent>& events, size_t count, int rounds = 200) {
    for (int round = 0; round < rounds && events.size() < count; ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (events.size() < count) Sleep(10);
    }
}

// A hook of "another program", installed before ours: it sees an event only
// if our hook passes it on.
std::vector<HookEvent> LaterHookEvents;
LRESULT CALLBACK LaterKeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        LaterHookEvents.push_back({code, static_cast<uint32_t>(wParam), event->vkCode, event->scanCode});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        KeyboardEvents.clear();
        MouseEvents.clear();
        LaterHookEvents.clear();
    }
};

TEST_F(Hooks, KeyboardHookHandsOverEveryKeyEventUntilRemoved) {
    PlatformHandle hook = InstallKeyboardHook();
    ASSERT_NE(hook, nullptr);
    SendKey(VK_F8, 0x42, false);
    PumpUntil(KeyboardEvents, 1);
    EXPECT_TRUE(IsKeyDown(VK_F8));
    // Codes outside 1..255 are never down, also when their low byte is.
    EXPECT_FALSE(IsKeyDown(0x100 + VK_F8));
    EXPECT_FALSE(IsKeyDown(0));
    SendKey(VK_F8, 0x42, true);
    PumpUntil(KeyboardEvents, 2);
    EXPECT_FALSE(IsKeyDown(VK_F8));
    const std::vector<HookEvent> expected = {
        {HOOK_ACTION, MSG_KEYDOWN, VK_F8, 0x42},
        {HOOK_ACTION, MSG_KEYUP, VK_F8, 0x42},
    };
    EXPECT_EQ(KeyboardEvents, expected);

    RemoveHook(hook);
    SendKey(VK_F8, 0x42, false);
    SendKey(VK_F8, 0x42, true);
    PumpUntil(KeyboardEvents, 3, 20);
    EXPECT_EQ(KeyboardEvents.size(), 2u);
}

TEST_F(Hooks, KeyboardHookPassesEveryEventOn) {
    HHOOK later = SetWindowsHookExW(WH_KEYBOARD_LL, LaterKeyboardHook, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(later, nullptr);
    PlatformHandle hook = InstallKeyboardHook();
    ASSERT_NE(hook, nullptr);
    SendKey(VK_ESCAPE, 0x01, false);
    SendKey(VK_ESCAPE, 0x01, true);
    PumpUntil(LaterHookEvents, 2);
    RemoveHook(hook);
    UnhookWindowsHookEx(later);
    EXPECT_EQ(KeyboardEvents.size(), 2u);
    EXPECT_EQ(LaterHookEvents, KeyboardEvents);
}

TEST_F(Hooks, MouseHookHandsOverButtonData) {
    PlatformHandle hook = InstallMouseHook();
    ASSERT_NE(hook, nullptr);
    SendMouseButton(MOUSEEVENTF_XDOWN, XBUTTON1);
    SendMouseButton(MOUSEEVENTF_XUP, XBUTTON1);
    SendMouseButton(MOUSEEVENTF_XDOWN, XBUTTON2);
    SendMouseButton(MOUSEEVENTF_XUP, XBUTTON2);
    SendMouseButton(MOUSEEVENTF_MIDDLEDOWN, 0);
    SendMouseButton(MOUSEEVENTF_MIDDLEUP, 0);
    PumpUntil(MouseEvents, 6);
    RemoveHook(hook);
    ASSERT_EQ(MouseEvents.size(), 6u);
    static const struct {
        uint32_t message;
        uint32_t button;  // HIWORD(mouseData)
    } cases[] = {
        {MSG_XBUTTONDOWN, 1}, {MSG_XBUTTONUP, 1}, {MSG_XBUTTONDOWN, 2},
        {MSG_XBUTTONUP, 2},   {MSG_MBUTTONDOWN, 0}, {MSG_MBUTTONUP, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(MouseEvents[i].code, HOOK_ACTION) << i;
        EXPECT_EQ(MouseEvents[i].message, cases[i].message) << i;
        EXPECT_EQ(HIWORD(MouseEvents[i].first), cases[i].button) << i;
    }
}

TEST(KeyNameText, LayoutNamesAndEmptyAnswers) {
    static const struct {
        int32_t argument;
        const char16_t* name;
    } cases[] = {
        {0x42 << 16, u"F8"},
        {0x1E << 16, u"A"},
        {(0x4B << 16) | (1 << 24), u"Left"},  // the extended bit picks the arrow key
        // No key: whatever the call answers, the name is empty, which the core
        // turns into its "Key n" fallback.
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
