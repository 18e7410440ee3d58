// Push-to-talk: the decisions of the keyboard and mouse hooks, the capture of
// a new binding, key display names, the key poll and the hooks' renewal.
// Codes are Windows' (messages, virtual keys), on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Hook messages (Windows' values).
inline constexpr uint32_t MSG_KEYDOWN = 0x0100;
inline constexpr uint32_t MSG_KEYUP = 0x0101;
inline constexpr uint32_t MSG_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t MSG_SYSKEYUP = 0x0105;
inline constexpr uint32_t MSG_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t MSG_MBUTTONUP = 0x0208;
inline constexpr uint32_t MSG_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t MSG_XBUTTONUP = 0x020C;
inline constexpr int32_t HOOK_ACTION = 0;  // HC_ACTION

// Mouse binding codes.
inline constexpr uint32_t MOUSE_MIDDLE = 3;
inline constexpr uint32_t MOUSE_X1 = 4;
inline constexpr uint32_t MOUSE_X2 = 5;

// The one table of the mouse buttons a binding can name: the binding's code,
// the virtual key that mirrors it for the poll, its hook messages with their
// mouse data (the side button's number in the high word), and its name.
struct MouseButton {
    uint32_t code;
    uint32_t virtualKey;
    uint32_t downMessage;
    uint32_t upMessage;
    uint32_t mouseData;
    const char16_t* name;
};
inline constexpr MouseButton MouseButtons[] = {
    {MOUSE_MIDDLE, 0x04, MSG_MBUTTONDOWN, MSG_MBUTTONUP, 0, u"Middle mouse"},
    {MOUSE_X1, 0x05, MSG_XBUTTONDOWN, MSG_XBUTTONUP, 1u << 16, u"Mouse 4"},
    {MOUSE_X2, 0x06, MSG_XBUTTONDOWN, MSG_XBUTTONUP, 2u << 16, u"Mouse 5"},
};

// The row of a binding code or of a virtual key; null when none has it.
inline const MouseButton* MouseButtonByCode(uint32_t code) {
    for (const MouseButton& button : MouseButtons)
        if (button.code == code) return &button;
    return nullptr;
}
inline const MouseButton* MouseButtonByVirtualKey(uint32_t virtualKey) {
    for (const MouseButton& button : MouseButtons)
        if (button.virtualKey == virtualKey) return &button;
    return nullptr;
}

// What a hook procedure does with one event; the platform then always passes
// the event on to the next hook.
void OnKeyboardHookEvent(int32_t code, uint32_t message, uint32_t virtualKey, uint32_t scanCode);
void OnMouseHookEvent(int32_t code, uint32_t message, uint32_t mouseData);

void CommitBinding(bool isMouse, uint32_t code, const std::u16string& name);
std::u16string KeyDisplayName(uint32_t virtualKey, uint32_t scanCode);

void InstallHooks();  // keyboard, then mouse; a failure leaves the handle null
void RemoveHooks();   // keyboard, then mouse; only the ones set
void PollPttKey();    // every TIMER_PTT_POLL
void RefreshHooks();  // every TIMER_HOOK_REFRESH

// Push-to-talk told from outside: a later start with --ptt=press, release or
// toggle (a desktop's own key binding runs it) hands the command to the
// running overlay, which acts on it as on an edge of the bound input.
enum class PttCommand : uint8_t { NoCommand, Press, Release, Toggle, Invalid };

// The command one argument gives: NoCommand when it isn't "--ptt" at all,
// Invalid for "--ptt" without "=" or with any other value.
PttCommand ParsePttArgument(std::string_view argument);

// The running overlay's part: Press and Release hold and release the
// binding; Toggle does whichever changes what the page last heard. A press
// during a capture is dropped (it is no key the page could bind); NoCommand and
// Invalid do nothing. Until a hook or the portal reports an edge of its own,
// the binding is the command's, and the key poll leaves it alone.
void OnPttCommand(PttCommand command);
