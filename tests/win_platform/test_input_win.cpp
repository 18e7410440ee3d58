// Input by SendInput; the low-level hooks are called through this thread's
// message queue.
#include <windows.h>

#include <gtest/gtest.h>

#include "../platform/test_input.h"
#include "app/shell_state.h"

bool StartTestInput() {
    AppInstance = GetModuleHandleW(nullptr);  // the hooks' module
    return true;
}

// Gives 0 for a key that has no scan code.
uint32_t TestScanCode(uint32_t virtualKey) { return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC); }

void SendTestKey(uint32_t virtualKey, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(virtualKey);
    input.ki.wScan = static_cast<WORD>(TestScanCode(virtualKey));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    // A failure here returns from this helper only; the calling test runs on.
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

void SendTestButton(uint32_t virtualKey, bool down) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    if (virtualKey == VK_MBUTTON) {
        input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    } else {
        // Both X buttons share these flags, so mouseData tells them apart; anything but
        // VK_XBUTTON1 goes out as XBUTTON2.
        input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        input.mi.mouseData = virtualKey == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2;
    }
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// Call it on the thread that installed the hooks, which run inside PeekMessageW. Each round pumps
// before asking done; false means 1000 rounds, roughly ten seconds or more, went by.
bool PumpTestInputUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 1000; ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (done()) return true;
        Sleep(10);
    }
    return false;
}
