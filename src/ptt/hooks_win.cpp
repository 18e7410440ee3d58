// Windows: key state, key names and the two low-level hooks. The hook
// procedures only translate the event records; the core decides what an
// event means, and the event always goes on to the next hook.
#include <windows.h>

#include "app/platform.h"
#include "app/shell_state.h"
#include "ptt/ptt.h"

static LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    uint32_t virtualKey = 0;
    uint32_t scanCode = 0;
    // Only an HC_ACTION call is guaranteed to carry an event record.
    if (code == HC_ACTION) {
        const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        virtualKey = event->vkCode;
        scanCode = event->scanCode;
    }
    OnKeyboardHookEvent(code, static_cast<uint32_t>(wParam), virtualKey, scanCode);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

static LRESULT CALLBACK MouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
    uint32_t mouseData = 0;
    if (code == HC_ACTION) mouseData = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam)->mouseData;
    OnMouseHookEvent(code, static_cast<uint32_t>(wParam), mouseData);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool IsKeyDown(uint32_t virtualKey) {
    if (virtualKey < 1 || virtualKey > 255) return false;
    return (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
}

// A low-level hook that overruns its time-out is removed without notice: the
// poll is all that sees the bound key until the next renewal.
bool KeyPollWhileReleased() { return true; }

// Dropped hooks come back only by installing them again.
bool HooksNeedRenewal() { return true; }

// The hooks see every key: there is no desktop to ask.
void StartDesktopShortcut() {}

int KeyNameText(int32_t keyNameArgument, std::u16string& name) {
    wchar_t buffer[64] = {};
    // One unit less than the buffer holds, so the text always ends in a zero.
    const int result = GetKeyNameTextW(keyNameArgument, buffer, 63);
    name.assign(reinterpret_cast<const char16_t*>(buffer));
    return result;
}

// The hook procedures see the next key themselves.
void BindingCaptureChanged(bool) {}

PlatformHandle InstallKeyboardHook() {
    return SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, static_cast<HINSTANCE>(AppInstance), 0);
}

PlatformHandle InstallMouseHook() {
    return SetWindowsHookExW(WH_MOUSE_LL, MouseHookProc, static_cast<HINSTANCE>(AppInstance), 0);
}

void RemoveHook(PlatformHandle hook) {
    if (hook) UnhookWindowsHookEx(static_cast<HHOOK>(hook));
}
