// How the overlay's window stays above a focused fullscreen game: what
// each desktop's window manager honours differs, so the desktop is named
// once here and each rule lives beside that name.
#pragma once

#include <Qt>

class QWidget;

// Qt's flags for the overlay's window: frameless, a tool window when a
// notification area can bring it back, and whatever this desktop needs to
// keep it above the game.
Qt::WindowFlags OverlayWindowFlags(bool topmost, bool trayAvailable);

// Every X11 property the window carries beyond Qt's own: its class and
// desktop file, the gamescope overlay mark, the window type this desktop
// layers above fullscreen windows. Again each time Qt makes the native
// window anew or sets its flags. A no-op on Wayland.
void SetWindowHints(unsigned long window, const char* className, const char* desktopFileId);

// After the window exists and after each change of its flags: keeps it
// above what the window manager stacks over it, where the window manager
// can't be asked to (topmost only), and gives it the window type that
// follows topmost where the type keeps it above.
void KeepAboveGame(QWidget* window, bool topmost);

// Whether the window manager moves the window (a drag asks it to), or the
// program must move it itself.
bool WindowManagerMovesWindow();

// Whether the window paints its own translucency rather than asking the
// compositor through _NET_WM_WINDOW_OPACITY: a compositor may ignore the
// property on a window no manager manages (sway's does), so an unmanaged
// window draws its contents faded into its ARGB pixels.
// Without a compositor nothing blends either way: the property is set then,
// for one that starts later.
bool PaintsOwnOpacity(const QWidget* window);
