// Push-to-talk through the desktop portal's global shortcuts: in a Wayland
// session the compositor reports the shortcut whichever window has the
// focus, which X11 input can't see there. Until the portal has bound the
// shortcut (or when it never answers), the X11 source stays in charge.
#pragma once

#include <string>

// StartDesktopShortcut (app/platform.h), once per run, in a Wayland
// session: on Plasma registers the binding with KDE's own shortcut service
// (input_kglobalaccel_linux.h); elsewhere, or where that service isn't
// there, asks the portal for a session and binds one shortcut, preferring
// the current binding's name as trigger.

// The shortcut is bound: its signals are the key, and X11 input is not used.
bool PortalInCharge();
bool PortalShortcutHeld();
std::u16string PortalTriggerName();  // the desktop's name of the bound trigger

// A capture: the portal's own dialog lets the user choose the trigger.
void CapturePortalShortcut();
