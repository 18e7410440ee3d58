// Push-to-talk through KDE's global shortcut service (org.kde.kglobalaccel):
// on Plasma the compositor reports the shortcut whichever window has the
// focus, native Wayland ones included, while the portal of Debian 12's
// Plasma binds nothing. The binding is a KDE action of our own; a capture
// in the page and a change in KDE's shortcut settings both move it.
#pragma once

#include <string>

// Registers the action with the current binding; fallback runs instead
// when the service isn't there.
void StartKdeShortcut(void (*fallback)());

// KDE holds a key for the action: its signals are the key, and X11 input
// is used only for a capture.
bool KdeShortcutInCharge();
bool KdeShortcutHeld();
// While a change made in KDE's settings commits: KDE's name of the key.
bool KdeNamesKey(std::u16string& name);

// A capture ended (a key, a mouse button or Escape): KDE is given the
// binding that came of it.
void KdeBindingCommitted();
// The program stops taking keys: KDE lets the key go to the other windows.
void EndKdeShortcut();
