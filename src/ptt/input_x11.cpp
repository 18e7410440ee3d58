// Push-to-talk input on X11: XInput2 raw key and button events from the
// root window of a connection of our own, read on the main thread, fed to
// the core's hook decisions. Listening grabs nothing, so every key still
// reaches the focused program. Also the key poll and the key names.
// Qt first: X11's headers define macros (Bool, Status) that Qt's break on.
#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <string>

#include "app/platform.h"
#include "app/shell_state.h"
#include "ptt/input_kglobalaccel_linux.h"
#include "ptt/input_portal_linux.h"
#include "ptt/keymap_x11.h"
#include "ptt/ptt.h"

namespace {

// X key codes are the kernel's input codes plus 8.
constexpr uint32_t EvdevOffset = 8;

// Main thread only.
Display* InputDisplay = nullptr;
int XInputOpcode = 0;
QSocketNotifier* InputNotifier = nullptr;
bool KeysSelected = false;
bool ButtonsSelected = false;
bool ConnectionFailed = false;  // tried once; the poll must not retry every 25 ms

// The handles given out: non-null and told apart by address.
char KeyboardSelection;
char MouseSelection;

uint32_t VirtualKeyOfKeycode(uint32_t keycode) {
    const KeySym levelZero = XkbKeycodeToKeysym(InputDisplay, static_cast<KeyCode>(keycode), 0, 0);
    const KeyRow* row = FindKeyRow(levelZero, keycode - EvdevOffset);
    return row == nullptr ? 0 : row->virtualKey;
}

// The desktop's signals are the key where it holds one; KDE, which has no
// dialog of its own, is given what a capture through X11 input chose.
bool DesktopInCharge() { return PortalInCharge() || (KdeShortcutInCharge() && !PttCaptureActive); }

void AfterX11Event(bool capturing) {
    if (capturing && !PttCaptureActive) KdeBindingCommitted();
}

void OnRawKey(bool press, uint32_t keycode) {
    if (DesktopInCharge()) return;
    const uint32_t virtualKey = VirtualKeyOfKeycode(keycode);
    // A key without a virtual key could only become a binding nothing polls.
    if (virtualKey == 0) return;
    const bool capturing = PttCaptureActive;
    OnKeyboardHookEvent(HOOK_ACTION, press ? MSG_KEYDOWN : MSG_KEYUP, virtualKey, keycode - EvdevOffset);
    AfterX11Event(capturing);
}

void OnRawButton(bool press, uint32_t xButton) {
    if (DesktopInCharge()) return;
    // Left, right, the wheel: never looked at.
    const MouseButton* button = MouseButtonByCode(MouseCodeOfXButton(xButton));
    if (button == nullptr) return;
    const bool capturing = PttCaptureActive;
    OnMouseHookEvent(HOOK_ACTION, press ? button->downMessage : button->upMessage, button->mouseData);
    AfterX11Event(capturing);
}

// Reads everything queued. Called when the socket has data and before the
// main loop sleeps: other calls on the connection (the key poll) may have
// moved events into Xlib's queue without the socket signalling again.
void DrainInput() {
    while (InputDisplay != nullptr && XPending(InputDisplay) > 0) {
        XEvent event;
        XNextEvent(InputDisplay, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != XInputOpcode ||
            !XGetEventData(InputDisplay, &cookie)) {
            continue;
        }
        const int type = cookie.evtype;
        const auto detail = static_cast<uint32_t>(static_cast<const XIRawEvent*>(cookie.data)->detail);
        // Freed before the core runs: it may call back into this connection.
        XFreeEventData(InputDisplay, &cookie);
        if (KeysSelected && (type == XI_RawKeyPress || type == XI_RawKeyRelease)) {
            OnRawKey(type == XI_RawKeyPress, detail);
        } else if (ButtonsSelected && (type == XI_RawButtonPress || type == XI_RawButtonRelease)) {
            OnRawButton(type == XI_RawButtonPress, detail);
        }
    }
}

bool HasXInput2(Display* display) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &XInputOpcode, &event, &error)) return false;
    int major = 2, minor = 2;
    return XIQueryVersion(display, &major, &minor) == Success && major >= 2;
}

// The connection, opened on first use. Without one (a Wayland session with
// no X server to reach) push-to-talk is off; the program runs on.
bool Connected() {
    if (InputDisplay != nullptr) return true;
    if (ConnectionFailed) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !HasXInput2(display)) {
        if (display != nullptr) XCloseDisplay(display);
        ConnectionFailed = true;
        std::fputs("Push-to-talk through X11 is unavailable: it needs an X11 display with XInput 2 (an X11 "
                   "session, or XWayland in a Wayland session); in a Wayland session it works only through the "
                   "desktop's global shortcuts, where the desktop has them (KDE Plasma's, or the desktop "
                   "portal's).\n",
                   stderr);
        return false;
    }
    InputDisplay = display;
    InputNotifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(InputNotifier, &QSocketNotifier::activated, DrainInput);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, DrainInput);
    }
    return true;
}

void SelectRawEvents() {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (KeysSelected) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    if (ButtonsSelected) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    // All master devices: raw events reach the root window whatever has the
    // focus or a grab.
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(InputDisplay, DefaultRootWindow(InputDisplay), &mask, 1);
    XFlush(InputDisplay);
}

void AppendUtf16(std::u16string& text, char32_t codePoint) {
    if (codePoint < 0x10000) {
        text += static_cast<char16_t>(codePoint);
    } else {
        codePoint -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    }
}

// A key that types a visible character is named by it (upper case, as the
// layout's own key caps); keypad keys and the rest by the table.
std::u16string NameOfKey(KeySym keysym, uint32_t evdevCode) {
    std::u16string name;
    const bool keypad = keysym >= XK_KP_Space && keysym <= XK_KP_9;
    const char32_t character = xkb_keysym_to_utf32(xkb_keysym_to_upper(static_cast<xkb_keysym_t>(keysym)));
    if (!keypad && character > 0x20 && character != 0x7F) {
        AppendUtf16(name, character);
    } else if (const KeyRow* row = FindKeyRow(keysym, evdevCode)) {
        name = row->name;
    } else if (const char* symbol = XKeysymToString(keysym)) {
        for (const char* c = symbol; *c != '\0'; ++c) name += static_cast<char16_t>(*c);
    }
    return name;
}

}  // namespace

PlatformHandle InstallKeyboardHook() {
    if (!Connected()) return nullptr;
    KeysSelected = true;
    SelectRawEvents();
    return &KeyboardSelection;
}

PlatformHandle InstallMouseHook() {
    if (!Connected()) return nullptr;
    ButtonsSelected = true;
    SelectRawEvents();
    return &MouseSelection;
}

void RemoveHook(PlatformHandle hook) {
    if (hook == &KeyboardSelection) EndKdeShortcut();
    if (InputDisplay == nullptr) return;
    if (hook == &KeyboardSelection) KeysSelected = false;
    if (hook == &MouseSelection) ButtonsSelected = false;
    SelectRawEvents();
}

bool IsKeyDown(uint32_t virtualKey) {
    // The poll asks for the bound key only; the portal knows its state.
    if (PortalInCharge()) return PortalShortcutHeld();
    if (KdeShortcutInCharge()) return KdeShortcutHeld();
    if (virtualKey < 1 || virtualKey > 255 || !Connected()) return false;
    const MouseButton* mouse = MouseButtonByVirtualKey(virtualKey);
    const int button = mouse ? static_cast<int>(XButtonOfMouseCode(mouse->code)) : 0;
    if (button != 0) {
        // The core protocol knows buttons 1 to 5 only; XInput2 knows them all.
        Window root, child;
        double rootX, rootY, x, y;
        XIButtonState buttons{};
        XIModifierState modifiers{};
        XIGroupState group{};
        int pointer = 0;
        XIGetClientPointer(InputDisplay, None, &pointer);
        const bool queried = XIQueryPointer(InputDisplay, pointer, DefaultRootWindow(InputDisplay), &root,
                                            &child, &rootX, &rootY, &x, &y, &buttons, &modifiers, &group);
        const bool down = queried && button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
        XFree(buttons.mask);
        return down;
    }
    char keys[32] = {};
    XQueryKeymap(InputDisplay, keys);
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(InputDisplay, &minKeycode, &maxKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const bool pressed = (keys[keycode / 8] >> (keycode % 8)) & 1;
        if (pressed && VirtualKeyOfKeycode(static_cast<uint32_t>(keycode)) == virtualKey) return true;
    }
    return false;
}

void BindingCaptureChanged(bool active) {
    if (active) CapturePortalShortcut();
}

// Raw events reach the root window whatever grabs the keyboard, and the
// portal reports every activation: a press is seen once a source is in
// charge. One that came before (the key already down at start, or when a
// closed portal session hands over to X11) is not made good: polling a
// released binding every 25 ms would cost more than waiting for the next
// press. A release may go unseen (a lost device, a closed portal session):
// the poll runs while the binding is held.
bool KeyPollWhileReleased() { return false; }

// Nothing drops a selection of raw events: renewing it would only open a
// moment in which a press is lost.
bool HooksNeedRenewal() { return false; }

int KeyNameText(int32_t keyNameArgument, std::u16string& name) {
    // The desktop's keys are named by the desktop, which chose them.
    if (KdeNamesKey(name)) return static_cast<int>(name.size());
    if (PortalInCharge()) {
        name = PortalTriggerName();
        return static_cast<int>(name.size());
    }
    name.clear();
    if (!Connected()) return 0;
    // Bits 16..23 hold the scan code that the hook passed: the kernel's
    // input code, which names the key on its own (bit 24 is not needed).
    const uint32_t keycode = ((static_cast<uint32_t>(keyNameArgument) >> 16) & 0xFF) + EvdevOffset;
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(InputDisplay, &minKeycode, &maxKeycode);
    if (keycode < static_cast<uint32_t>(minKeycode) || keycode > static_cast<uint32_t>(maxKeycode)) return 0;
    XkbStateRec state{};
    XkbGetState(InputDisplay, XkbUseCoreKbd, &state);
    KeySym keysym = XkbKeycodeToKeysym(InputDisplay, static_cast<KeyCode>(keycode), state.group, 0);
    if (keysym == NoSymbol) keysym = XkbKeycodeToKeysym(InputDisplay, static_cast<KeyCode>(keycode), 0, 0);
    if (keysym == NoSymbol) return 0;
    name = NameOfKey(keysym, keycode - EvdevOffset);
    return static_cast<int>(name.size());
}
