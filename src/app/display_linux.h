// The window system the Linux program runs on, chosen before Qt starts.
#pragma once

// Sets Qt's platform unless the user has: X11 where an X server answers
// (also XWayland in a Wayland session), else Wayland itself, where the
// overlay runs without push-to-talk. False, after telling on
// standard error what is missing and what to do, when there is no display
// at all: the caller then ends with 1.
bool ChooseWindowSystem();

