#include "ptt/ptt.h"

#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "bridge/shell_protocol.h"
#include "settings/settings.h"

namespace {

constexpr uint32_t VK_ESCAPE_CODE = 27;
constexpr uint32_t XBUTTON1_WORD = 1;

struct FixedKeyName {
    uint32_t virtualKey;
    const char16_t* name;
};

// Keys whose layout names are unhelpful or missing ("Shift" for both sides).
constexpr FixedKeyName FixedKeyNames[] = {
    {1, u"Left mouse"},    {2, u"Right mouse"},   {20, u"Caps Lock"},  {32, u"Space"},
    {160, u"Left Shift"},  {161, u"Right Shift"}, {162, u"Left Ctrl"}, {163, u"Right Ctrl"},
    {164, u"Left Alt"},    {165, u"Right Alt"},
};

// Navigation keys and the keypad's divide share scan codes with other keys;
// the extended bit picks the right name.
bool IsExtendedKey(uint32_t virtualKey) {
    return (virtualKey >= 33 && virtualKey <= 40) || virtualKey == 45 || virtualKey == 46 ||
           virtualKey == 111;
}

// The virtual key that mirrors the binding for the poll; 0 when there is none.
uint32_t PolledVirtualKey() {
    const uint32_t code = ShellSettings.bind_code;
    if (ShellSettings.bind_kind != BIND_MOUSE) return code;
    const MouseButton* button = MouseButtonByCode(code);
    return button ? button->virtualKey : 0;
}

// Where the poll rests while the binding is released, a press wakes it to
// watch for a release that the input source might not report.
void StartPollWhereItRests() {
    if (!KeyPollWhileReleased()) StartTimer(TIMER_PTT_POLL, TIMER_PTT_POLL_MS);
}

// A hook event of the bound input: the key state that a poll reads within
// the next period may still be from before it.
void OnBoundInputEvent(bool press) {
    PttHeldByCommand = false;
    PttHookEventSincePoll = true;
    PttPollDisagreed = false;
    if (press && !PttHeld) StartPollWhereItRests();
    SetPttHeld(press);
}

}  // namespace

void OnKeyboardHookEvent(int32_t code, uint32_t message, uint32_t virtualKey, uint32_t scanCode) {
    if (code != HOOK_ACTION) return;
    const bool press = message == MSG_KEYDOWN || message == MSG_SYSKEYDOWN;
    const bool release = message == MSG_KEYUP || message == MSG_SYSKEYUP;
    if (PttCaptureActive && press) {
        if (virtualKey == VK_ESCAPE_CODE) {
            // The page learns that the capture ended; the old binding stays.
            PttCaptureActive = false;
            SendPttBind();
        } else {
            CommitBinding(false, virtualKey, KeyDisplayName(virtualKey, scanCode));
        }
        return;
    }
    if ((press || release) && ShellSettings.bind_kind == BIND_KEY && virtualKey == ShellSettings.bind_code)
        OnBoundInputEvent(press);
}

void OnMouseHookEvent(int32_t code, uint32_t message, uint32_t mouseData) {
    if (code != HOOK_ACTION) return;
    uint32_t button = 0;
    bool press = false;
    switch (message) {
        case MSG_MBUTTONDOWN: press = true; [[fallthrough]];
        case MSG_MBUTTONUP: button = MOUSE_MIDDLE; break;
        case MSG_XBUTTONDOWN: press = true; [[fallthrough]];
        case MSG_XBUTTONUP: button = (mouseData >> 16) == XBUTTON1_WORD ? MOUSE_X1 : MOUSE_X2; break;
        default: return;
    }
    if (PttCaptureActive && press) {
        CommitBinding(true, button, MouseButtonByCode(button)->name);
        return;
    }
    if (ShellSettings.bind_kind == BIND_MOUSE && button == ShellSettings.bind_code) OnBoundInputEvent(press);
}

void CommitBinding(bool isMouse, uint32_t code, const std::u16string& name) {
    ShellSettings.bind_kind = isMouse ? BIND_MOUSE : BIND_KEY;
    ShellSettings.bind_code = code;
    ShellSettings.bind_name = name;
    PttCaptureActive = false;
    PttHeldByCommand = false;
    SetPttHeld(false);  // a held old binding is released before the new one is announced
    // The press that made the binding is the new binding's latest event; the
    // poll then finds out whether it is still held.
    PttHookEventSincePoll = true;
    PttPollDisagreed = false;
    StartPollWhereItRests();
    SaveSettings();
    SendPttBind();
}

std::u16string KeyDisplayName(uint32_t virtualKey, uint32_t scanCode) {
    for (const auto& fixed : FixedKeyNames)
        if (fixed.virtualKey == virtualKey) return fixed.name;
    int32_t argument = static_cast<int32_t>((scanCode & 0xFF) << 16);
    if (IsExtendedKey(virtualKey)) argument |= 1 << 24;
    std::u16string name;
    if (KeyNameText(argument, name) > 0 && !name.empty() && name[0] != 0) return name;
    std::u16string fallback = u"Key ";  // at most 14 units: always within its 31
    for (char digit : std::to_string(virtualKey)) fallback += static_cast<char16_t>(digit);
    return fallback;
}

void InstallHooks() {
    KeyboardHook = InstallKeyboardHook();
    MouseHook = InstallMouseHook();
}

// Low-level hooks run before the system updates the key state, so a read
// soon after a hook event can give the state from before it; under Wine a
// thread's read of a released key is also reused without asking again for
// 50 ms, so one early read can repeat at the next two polls. The poll
// therefore reads nothing in the period after a hook event of the bound
// input, and acts only on two reads in a row that disagree with the held
// state: a missed edge is made good at the second poll after it (the third
// when a hook event came in the period before it).
void PollPttKey() {
    if (PttCaptureActive) {
        PttPollDisagreed = false;
        if (!PttHeld && !KeyPollWhileReleased()) StopTimer(TIMER_PTT_POLL);
        return;
    }
    if (PttHookEventSincePoll) {
        PttHookEventSincePoll = false;
        PttPollDisagreed = false;
        return;
    }
    const uint32_t key = PolledVirtualKey();
    // The desktop that sent a held command has the key, which no input
    // source of ours may see.
    const bool down = PttHeldByCommand || (key >= 1 && key <= 255 && IsKeyDown(key));
    if (down == PttHeld) {
        PttPollDisagreed = false;
    } else if (!PttPollDisagreed) {
        PttPollDisagreed = true;
    } else {
        PttPollDisagreed = false;
        SetPttHeld(down);
    }
    if (!down && !PttHeld && !KeyPollWhileReleased()) StopTimer(TIMER_PTT_POLL);
}

void RefreshHooks() {
    // Hooks that never installed are not retried: the poll carries on alone.
    if (!HooksNeedRenewal() || (!KeyboardHook && !MouseHook)) return;
    RemoveHooks();
    InstallHooks();
}

void RemoveHooks() {
    if (KeyboardHook) {
        RemoveHook(KeyboardHook);
        KeyboardHook = nullptr;
    }
    if (MouseHook) {
        RemoveHook(MouseHook);
        MouseHook = nullptr;
    }
}

PttCommand ParsePttArgument(std::string_view argument) {
    constexpr std::string_view Switch = "--ptt";
    if (argument.substr(0, Switch.size()) != Switch) return PttCommand::NoCommand;
    const std::string_view rest = argument.substr(Switch.size());
    if (rest == "=press") return PttCommand::Press;
    if (rest == "=release") return PttCommand::Release;
    if (rest == "=toggle") return PttCommand::Toggle;
    // "--pttx" is another switch, not a mistaken one.
    return rest.empty() || rest[0] == '=' ? PttCommand::Invalid : PttCommand::NoCommand;
}

void OnPttCommand(PttCommand command) {
    if (command != PttCommand::Press && command != PttCommand::Release && command != PttCommand::Toggle) return;
    const bool press = command == PttCommand::Press || (command == PttCommand::Toggle && !PttHeld);
    if (press && PttCaptureActive) return;
    OnBoundInputEvent(press);
    PttHeldByCommand = press;
}
