// The overlay above a focused fullscreen game, desktop by desktop. The
// window manager is asked for once; each rule that differs by manager is a
// case of the one switch below it.
#include "app/stacking_linux.h"

#include "app/display_linux.h"

// Qt first: X11's headers define macros (Bool, Status) that Qt's break on.
#include <QApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

enum class WindowManager {
    Absent,   // no X11 window manager (or no X11 at all)
    Other,    // one we have not measured: Qt's keep-above
    Openbox,  // a focused fullscreen window is layered above keep-above ones
    I3,       // a fullscreen container hides every other window; managed ones are tiled
    KWin,     // kwin_x11 and KWin on Wayland: an active fullscreen window is above keep-above ones
    Wlroots,  // sway's XWayland: a fullscreen window hides all others; managed ones are tiled
    Xfwm4,    // keep-above stays above a focused fullscreen window
    Mutter,   // the same, on Wayland too
};

// How the window gets above the game.
enum class Stacking {
    KeepAbove,  // _NET_WM_STATE_ABOVE through Qt's stays-on-top flag
    Unmanaged,  // override-redirect: no manager stacks, places or frames it; we raise it back
    // KWin's critical-notification type: KWin layers it above the active
    // fullscreen window, keeps it where the program puts it, and makes it
    // the active window on a click, so that its keyboard goes to the page.
    // KWin moves no notification: a drag moves it by the program.
    CriticalNotification,
};

Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The name the running window manager gives its EWMH check window.
std::string WindowManagerName(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    auto property = [&](Window window, Atom atom, Atom type, std::string& out) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, window, atom, 0, 256, False, type, &actualType, &format,
                                              &count, &after, &data) == Success &&
                           data && actualType == type && count > 0;
        // Xlib hands 32-bit items over as longs.
        const size_t item = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        if (found) out.assign(reinterpret_cast<const char*>(data), count * item);
        if (data) XFree(data);
        return found;
    };
    std::string checkWindow, text;
    if (!property(DefaultRootWindow(display), check, XA_WINDOW, checkWindow) || checkWindow.size() < sizeof(Window))
        return {};
    Window child = 0;
    std::memcpy(&child, checkWindow.data(), sizeof child);
    property(child, name, utf8, text);
    return text;
}

WindowManager GuessWindowManager() {
    static const WindowManager guessed = [] {
        Display* display = X11Display();
        if (!display) return WindowManager::Absent;
        const std::string name = WindowManagerName(display);
        if (name.empty()) return WindowManager::Absent;
        if (name == "Openbox") return WindowManager::Openbox;
        if (name == "i3") return WindowManager::I3;
        if (name == "KWin") return WindowManager::KWin;
        if (name == "wlroots wm") return WindowManager::Wlroots;
        if (name == "Xfwm4") return WindowManager::Xfwm4;
        if (name == "Mutter" || name == "GNOME Shell") return WindowManager::Mutter;
        return WindowManager::Other;
    }();
    return guessed;
}

// Without a notification area the window must stay one the manager lists
// in its taskbar, so that it can be brought back: keep-above then.
Stacking StackingFor(bool trayAvailable) {
    switch (GuessWindowManager()) {
    case WindowManager::Openbox:
    case WindowManager::I3:
    case WindowManager::Wlroots:
        return trayAvailable ? Stacking::Unmanaged : Stacking::KeepAbove;
    case WindowManager::KWin:
        return trayAvailable ? Stacking::CriticalNotification : Stacking::KeepAbove;
    case WindowManager::Xfwm4:
    case WindowManager::Mutter:
    case WindowManager::Other:
    case WindowManager::Absent:
        return Stacking::KeepAbove;
    }
    return Stacking::KeepAbove;
}

// ---- keeping an unmanaged window on top ------------------------------------

QWidget* Overlay = nullptr;
bool RaiseBack = false;
bool OwnType = false;       // the window's type is set here, not by Qt
bool CriticalType = false;  // that type is KWin's critical notification now
Display* StackDisplay = nullptr;  // a connection of our own, to watch the root's children
QSocketNotifier* StackNotifier = nullptr;

// A window stacked above the overlay that hides it: one the manager
// stacks, or a manager's own frame around a client (i3 makes its frames
// override-redirect). Menus and tooltips, override-redirect windows with
// nothing inside, stay above.
bool Covers(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    if (!attributes.override_redirect) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return count > 0;
}

// Raised again when a window the manager stacks (a frame, the game) shows
// above it.
void RaiseIfCovered() {
    if (!Overlay || !RaiseBack || !Overlay->isVisible()) return;
    const Window own = static_cast<Window>(Overlay->internalWinId());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!own || !XQueryTree(StackDisplay, DefaultRootWindow(StackDisplay), &root, &parent, &children, &count))
        return;
    bool covered = false;
    for (unsigned int i = count; i-- > 0 && children[i] != own;) {
        covered = Covers(StackDisplay, children[i]);
        if (covered) break;
    }
    if (children) XFree(children);
    if (covered) {
        XRaiseWindow(StackDisplay, own);
        XFlush(StackDisplay);
    }
}

void DrainStackEvents() {
    bool restacked = false;
    while (XPending(StackDisplay)) {
        XEvent event;
        XNextEvent(StackDisplay, &event);
        restacked |= event.type == ConfigureNotify || event.type == MapNotify || event.type == CirculateNotify;
    }
    if (restacked) RaiseIfCovered();
}

bool WatchStacking() {
    if (StackDisplay) return true;
    StackDisplay = XOpenDisplay(nullptr);
    if (!StackDisplay) return false;
    XSelectInput(StackDisplay, DefaultRootWindow(StackDisplay), SubstructureNotifyMask);
    XFlush(StackDisplay);
    StackNotifier = new QSocketNotifier(ConnectionNumber(StackDisplay), QSocketNotifier::Read, qApp);
    QObject::connect(StackNotifier, &QSocketNotifier::activated, DrainStackEvents);
    return true;
}

// No manager gives an unmanaged window the focus: a click into it takes the
// focus itself, so that the page gets the keys typed next.
class FocusOnClick : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && Overlay && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == Overlay) {
            Overlay->raise();
            Overlay->activateWindow();
        }
        return QObject::eventFilter(watched, event);
    }
};

// A critical notification while "always on top" is on, else the tool
// window Qt makes it. Qt writes a type of its own only when it sets the
// window's flags, which stay the same here.
void SetWindowType(Display* display, Window window) {
    if (!OwnType) return;
    const Atom type = XInternAtom(
        display, CriticalType ? "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION" : "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(display);
}

}  // namespace

Qt::WindowFlags OverlayWindowFlags(bool topmost, bool trayAvailable) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint | (trayAvailable ? Qt::Tool : Qt::Window);
    const Stacking stacking = StackingFor(trayAvailable);
    OwnType = stacking == Stacking::CriticalNotification;
    CriticalType = OwnType && topmost;
    switch (stacking) {
    case Stacking::Unmanaged:
        flags |= Qt::X11BypassWindowManagerHint;
        break;
    case Stacking::KeepAbove:
        if (topmost) flags |= Qt::WindowStaysOnTopHint;
        break;
    case Stacking::CriticalNotification:
        break;  // the type keeps it above (Qt makes a window anew on a change of stays-on-top)
    }
    return flags;
}

void SetWindowHints(unsigned long window, const char* className, const char* desktopFileId) {
    Display* display = X11Display();
    if (!display || window == 0) return;
    // Qt names the X11 class after the application, which is the program's
    // display name (the desktop's tray and notices show it); the class
    // stays the one the desktop file's StartupWMClass and window rules
    // know. The desktop file's id goes where KDE's and GNOME's task lists
    // look first.
    std::string instance = desktopFileId;
    std::string klass = className;
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(display, window, &hint);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* property : {"_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID"}) {
        XChangeProperty(display, window, XInternAtom(display, property, False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(desktopFileId),
                        static_cast<int>(std::string_view(desktopFileId).size()));
    }
    // gamescope (the Steam Deck's game mode) composites a window above the
    // focused game only when it carries this mark.
    const long overlay = 1;
    XChangeProperty(display, window, XInternAtom(display, "GAMESCOPE_EXTERNAL_OVERLAY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&overlay), 1);
    XFlush(display);
    SetWindowType(display, window);
}

void KeepAboveGame(QWidget* window, bool topmost) {
    Overlay = window;
    const bool unmanaged = window && (window->windowFlags() & Qt::X11BypassWindowManagerHint);
    RaiseBack = unmanaged && topmost;
    if (Display* display = X11Display(); display && window) SetWindowType(display, window->internalWinId());
    // KWin layers a window by the type it had when it took the window in:
    // a shown window takes a new type by being mapped anew.
    static bool mappedCritical = false;
    if (window && window->isVisible() && mappedCritical != CriticalType) {
        window->hide();
        window->show();
    }
    mappedCritical = CriticalType;
    static FocusOnClick* focusOnClick = nullptr;
    if (unmanaged && !focusOnClick) {
        focusOnClick = new FocusOnClick;
        qApp->installEventFilter(focusOnClick);
    }
    if (RaiseBack && WatchStacking()) RaiseIfCovered();
}

bool WindowManagerMovesWindow() {
    const bool unmanaged = Overlay && (Overlay->windowFlags() & Qt::X11BypassWindowManagerHint);
    return GuessWindowManager() != WindowManager::Absent && !unmanaged && !CriticalType;
}

// A compositor owns the manager selection _NET_WM_CM_Sn of its screen.
bool PaintsOwnOpacity(const QWidget* window) {
    return window && (window->windowFlags() & Qt::X11BypassWindowManagerHint) && ScreenSelectionOwned("_NET_WM_CM_S");
}
