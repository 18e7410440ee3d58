#include "app/display_linux.h"

// Qt first: X11's headers define macros (Bool, Status) that Qt's break on.
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool IsSet(const char* value) { return value && *value; }

// Opened and closed again: Qt opens its own connection.
bool XServerAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

// An overlay needs what a Wayland client can't have (its own position, its
// opacity, the topmost band) and the input listener speaks X11: in a Wayland
// session it runs through XWayland whenever that is there. Without these
// words Qt would end with its own advice to reinstall, which never helps.
bool ChooseWindowSystem() {
    if (IsSet(std::getenv("QT_QPA_PLATFORM"))) return true;
    const char* x11 = std::getenv("DISPLAY");
    const bool wayland = IsSet(std::getenv("WAYLAND_DISPLAY"));
    if (IsSet(x11) && XServerAnswers()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    // Push-to-talk then tells, once, that it is unavailable.
    if (wayland) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    if (IsSet(x11)) {
        std::fprintf(stderr,
                     "harrowmark-voice-overlay: cannot open the X11 display \"%s\": no X server answers "
                     "there.\nStart the overlay from within your desktop session, or set DISPLAY to a "
                     "running X server.\n",
                     x11);
    } else {
        std::fputs("harrowmark-voice-overlay: no display to show the overlay on: neither DISPLAY (X11) nor "
                   "WAYLAND_DISPLAY is set.\nStart it from within your desktop session.\n",
                   stderr);
    }
    return false;
}

bool ScreenSelectionOwned(const char* prefix) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    const std::string selection = prefix + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
}
