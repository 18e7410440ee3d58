// The overlay window's behaviour that doesn't depend on the platform: hiding
// to the tray with its one-time notice, the tray icon's clicks and menu, the
// timers' routing and the orderly end of the run.
#pragma once

#include <cstdint>
#include <string>

void ShowTrayNotice();  // once per run
void HideOverlay();     // hidden, then the notice
void ShowOverlay();     // shown without the focus, then the topmost band

// "Hide the overlay" while visible, "Show the overlay" while hidden.
std::u16string TrayToggleLabel(bool windowVisible);

// The icon's callback with the mouse message (WM_LBUTTONUP, WM_RBUTTONUP).
void OnTrayIconEvent(uint32_t mouseMessage);

// A choice in the icon's menu (IDM_TOGGLE_OVERLAY, IDM_QUIT; 0 for none),
// with the window's state the menu's label offered to change.
void OnTrayMenuChoice(int choice, bool windowWasVisible);

// A timer of MainWindow; false for an id that isn't the shell's.
bool OnMainWindowTimer(uint32_t id);

// Another program (the installer) asks this run to end: the same end as Quit,
// never a hide, since the program's files are about to be replaced.
void OnEndRunRequested();

// The end of the run (WM_DESTROY): save, icon, Steam, hooks, then the loop.
void OnMainWindowDestroyed();

// The final save with the window's position, on disk when it returns; said
// (ReportSettingsNotSaved) when it could not be written. For the ends that
// leave no time for the orderly one: the session's end, a lost display.
void WriteFinalSettingsNow();

// The session's end (log-off, shutdown) after every program agreed, or its
// cancellation (`ending` false: the run goes on as before). Ending, the
// system may end the process as soon as this returns: the final save is on
// disk by then, the icon and Steam are released, the loop is told to end,
// and nothing new starts afterwards (SessionEnded).
void OnSessionEnd(bool ending);
