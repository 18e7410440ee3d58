// The window system the Linux program runs on, chosen before Qt starts.
#pragma once

// Sets Qt's platform unless the user has: X11 where an X server answers
// (also XWayland in a Wayland session), else Wayland itself, where the
// overlay runs without push-to-talk. False, after telling on
// standard error what is missing and what to do, when there is no display
// at all: the caller then ends with 1.
bool ChooseWindowSystem();


// Whether somebody owns the default screen's selection of this name plus
// the screen's number: a compositor ("_NET_WM_CM_S"), an X11 tray
// ("_NET_SYSTEM_TRAY_S"). False without an X11 display.
bool ScreenSelectionOwned(const char* prefix);
