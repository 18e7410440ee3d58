"""The tray icon, its menu and its notice on a desktop whose notification
area speaks D-Bus: the real StatusNotifierItem watchers and hosts
(gtk-sni-tray-standalone, xfce4-panel's notification area) and notification
daemon (dunst) on a private session bus. The test clicks the icon in the
host's bar, and reads the item and its menu as a host does."""
import json
import ctypes
import os
import re
import time
import unittest

from desktop import DESKTOP_ENTRY, ENTRY_CATEGORY, PORTAL, SYSTEM_PYTHON, DesktopBus, TrayItem
from harness import (APP_NAME, Session, find_window, key, start_on_driver_page, wait_until, wait_until_still,
                     window_info, window_states)

def close_window(display, wid):
    """What a taskbar's or title bar's close asks: _NET_CLOSE_WINDOW to the
    window manager (openbox), which asks the window to close."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    connection = x11.XOpenDisplay(display.encode())
    event = ClientMessage(type=33, window=int(wid), format=32,  # ClientMessage
                          message_type=x11.XInternAtom(connection, b"_NET_CLOSE_WINDOW", 0))
    event.data[1] = 2  # from a pager or taskbar
    substructure = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
    x11.XSendEvent(connection, x11.XDefaultRootWindow(connection), 0, substructure, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def managed_windows(session):
    """The windows the window manager manages, by their ids."""
    out = session.x("xprop", "-root", "_NET_CLIENT_LIST")
    return {str(int(wid, 16)) for wid in re.findall(r"0x[0-9a-f]+", out)}


NOTICE = ("Still running", "The voice overlay keeps running in the tray. Push to talk stays active.")


class HostDriving:
    """The program's window and its icon in a host's bar, as a player sees
    them."""
    # The host's windows (its bar, the menus it draws) by their class.
    HOST_CLASS = "gtk-sni-tray-standalone"
    BAR_CLASS = "gtk-sni-tray-standalone"

    def visible(self):
        return find_window(self.s, self.proc.pid) is not None

    def wait_visible(self, visible):
        wait_until(lambda: self.visible() == visible, what="the overlay %s" % ("shown" if visible else "hidden"))

    def windows_of(self, window_class):
        ids = self.s.x("xdotool", "search", "--onlyvisible", "--class", window_class).split()
        return {wid: window_info(self.s, wid) for wid in ids}

    def host_bar(self):
        """The host's bar: the program's icon is its first, at its start."""
        return wait_until(lambda: max(self.windows_of(self.BAR_CLASS).values(), key=lambda w: w["width"],
                                      default=None), what="the host's bar")

    def choose(self, bar, keys):
        """A right click on the icon in the host's bar: the host draws the
        menu it read over DBusMenu. Down goes to its first entry, Up wraps
        to Quit."""
        def menus():
            """The host's shown windows taller than its bar (an icon the
            panel embeds is not)."""
            return [w for w, info in self.windows_of(self.HOST_CLASS).items() if info["height"] > bar["height"]]

        time.sleep(0.5)  # not a double click of the last one
        self.s.x("xdotool", "mousemove", str(bar["x"] + bar["height"] // 2), str(bar["y"] + bar["height"] // 2),
                 "click", "3")
        wait_until(menus, what="the host's menu")
        self.s.x("xdotool", "key", keys, "Return")
        wait_until(lambda: not menus(), what="the host's menu closed")


class StatusNotifierHost(HostDriving):
    """The program on a desktop with the given host."""
    HOST = "gtk-sni-tray"

    def setUp(self):
        self.s = Session(window_manager=True)
        self.addCleanup(self.s.close)
        self.bus = DesktopBus(self.s)
        self.addCleanup(self.bus.close)
        self.bus.start_notification_area(self.HOST)
        self.s.env.update(self.bus.program_env())
        self.proc, self.page, _ = start_on_driver_page(self.s)
        self.item = TrayItem(self.bus, wait_until(self.bus.items, what="the item's registration")[0])

    def test_the_hosts_own_menu_toggles_and_quits(self):
        bar = self.host_bar()
        for visible in (False, True):
            self.choose(bar, "Down")
            self.wait_visible(visible)
        self.choose(bar, "Up")
        self.assertEqual(self.proc.wait(30), 0)

    def test_the_icon_comes_back_when_the_desktops_tray_restarts(self):
        for visible in (False, True):
            self.bus.restart_tray()
            wait_until(self.bus.items, what="the item's registration with the new watcher")
            # The new host shows the icon and its menu.
            self.choose(self.host_bar(), "Down")
            self.wait_visible(visible)


class TrayOverStatusNotifier(StatusNotifierHost, unittest.TestCase):
    def test_the_item_and_its_notice_name_the_program(self):
        self.assertEqual((self.item.string("Title"), self.item.string("Id")), (APP_NAME, APP_NAME))
        self.assertIn("'%s'" % APP_NAME, self.item.prop("ToolTip"))
        # A left click toggles; the first hide of the run brings the notice.
        for visible in (False, True, False):
            self.item.item_call("Activate", "10", "10")
            self.wait_visible(visible)
        notices = wait_until(self.bus.notices, what="the notice in dunst")
        self.assertEqual([(n["summary"], n["body"]) for n in notices], [NOTICE])
        # Its application, and the desktop entry (dunst's rule matched it).
        self.assertEqual((notices[0]["appname"], notices[0]["category"]), (APP_NAME, ENTRY_CATEGORY))
        # The window's class stays the one the desktop file names.
        wid = wait_until(lambda: find_window(self.s, self.proc.pid, visible=False), what="the window")
        self.assertIn('"QuarrystoneVoiceOverlay"', self.s.x("xprop", "-id", str(wid), "WM_CLASS"))
        # The desktop file it belongs to, for KDE's and GNOME's task lists.
        for name in ("_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID"):
            self.assertIn('= "%s"' % DESKTOP_ENTRY, self.s.x("xprop", "-id", str(wid), name))
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "res", "linux", DESKTOP_ENTRY + ".desktop")) as f:
            self.assertIn("StartupWMClass=QuarrystoneVoiceOverlay\n", f.read())

    def test_the_menu_over_dbusmenu_toggles_and_quits(self):
        self.assertEqual([label for _, label in self.item.menu()], ["Hide the overlay", "Start at login", "-", "Quit"])
        self.item.click("Hide the overlay")
        self.wait_visible(False)
        self.assertEqual([label for _, label in self.item.menu()], ["Show the overlay", "Start at login", "-", "Quit"])
        self.item.click("Show the overlay")
        self.wait_visible(True)
        # Quit is the orderly end: the settings are saved once more, with
        # the window's position, and the run ends with 0.
        path = self.s.settings_path
        wait_until_still(lambda: [os.stat(path).st_mtime_ns] if os.path.exists(path) else ["none"],
                         what="the settings at rest")
        if os.path.exists(path):
            os.remove(path)
        self.item.click("Quit")
        self.assertEqual(self.proc.wait(30), 0)
        self.assertIn("win_x", self.s.settings())

    def test_the_toggles_label_follows_every_hide_for_a_host_that_never_announces_the_menu(self):
        wid = find_window(self.s, self.proc.pid)
        hides = [
            ("the page", lambda: self.page.post({"type": "shell/minimize"})),
            ("the tray icon", lambda: self.item.item_call("Activate", "10", "10")),
        ]
        # Above a game on openbox with a tray the window is one the manager
        # doesn't manage, so it has no close of the manager's to hide it.
        if "Override Redirect State: no" in self.s.x("xwininfo", "-id", str(wid)):
            hides.append(("the window manager's close", lambda: close_window(self.s.display, wid)))
        for name, hide in hides:
            with self.subTest(name):
                self.wait_visible(True)
                hide()
                self.wait_visible(False)
                # Read with GetLayout alone: no AboutToShow first.
                wait_until(lambda: [label for _, label in self.item.menu(announce=False)][0] == "Show the overlay",
                           what="the toggle offering to show")
                self.item.click("Show the overlay", announce=False)
                self.wait_visible(True)

    def test_with_the_tray_gone_hiding_minimises_to_the_taskbar(self):
        self.bus.stop_tray()
        self.page.post({"type": "shell/minimize"})

        def minimised():
            # Qt makes the native window anew for its new band.
            wid = find_window(self.s, self.proc.pid, visible=False)
            return wid if wid and "_NET_WM_STATE_HIDDEN" in window_states(self.s, wid) else None
        # A window openbox manages again (shown while the tray ran, it was
        # one it didn't), minimised.
        wid = wait_until(minimised, what="the window minimised")
        self.assertIn(str(wid), managed_windows(self.s))

    def test_a_host_that_asks_the_item_for_its_menu_gets_the_same_menu(self):
        before = len(self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)).split())
        self.item.item_call("ContextMenu", "10", "10")
        wait_until(lambda: len(self.s.x("xdotool", "search", "--onlyvisible", "--pid",
                                         str(self.proc.pid)).split()) > before, what="the menu")
        # Up from the menu's start wraps to its last entry, Quit.
        key(self.s, "key", "Up")
        key(self.s, "key", "Return")
        self.assertEqual(self.proc.wait(30), 0)


class TrayStartingAfterTheOverlay(HostDriving, unittest.TestCase):
    """The desktop's tray starts after the overlay, as at a login that
    starts both: the icon comes once it runs. The program has greeted its
    page, so it has looked for a tray and found none."""

    def setUp(self):
        self.s = Session(window_manager=True)
        self.addCleanup(self.s.close)
        self.bus = DesktopBus(self.s)
        self.addCleanup(self.bus.close)
        self.s.env.update(self.bus.program_env())
        self.proc, self.page, _ = start_on_driver_page(self.s)
        self.wait_visible(True)

    def test_the_item_registers_with_a_watcher_and_host_that_start_later(self):
        wid = str(find_window(self.s, self.proc.pid))
        wait_until(lambda: wid in managed_windows(self.s), what="openbox managing the window")
        # Minimised to the taskbar while there is no tray...
        self.page.post({"type": "shell/minimize"})
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in window_states(self.s, wid), what="the window minimised")
        self.bus.host = "gtk-sni-tray"
        self.bus.start_tray()
        item = TrayItem(self.bus, wait_until(self.bus.items, what="the item's registration")[0])
        # ...and hidden in it once one runs: the icon's first click shows it.
        wait_until(lambda: [label for _, label in item.menu()] == ["Show the overlay", "Start at login", "-", "Quit"],
                   what="the toggle offering to show")
        item.item_call("Activate", "10", "10")
        self.wait_visible(True)
        # Shown again, it is what a desktop with a tray has: on openbox a
        # window the manager doesn't manage (before, it was one kept above
        # the others, to be found in the taskbar).
        self.assertNotIn(str(find_window(self.s, self.proc.pid)), managed_windows(self.s))
        item.click("Hide the overlay")
        self.wait_visible(False)
        # The host shows the icon, and the menu it draws toggles too.
        self.choose(self.host_bar(), "Down")
        self.wait_visible(True)

    def test_the_icon_docks_in_an_xembed_tray_that_starts_later(self):
        self.bus.spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"])
        # The icon: the program's small window, shown once docked.
        def icon():
            ids = self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)).split()
            return [info for info in map(lambda wid: window_info(self.s, wid), ids) if info["width"] < 100]
        found = wait_until(icon, what="the icon in the tray")[0]
        # The window shown as the tray came stays the one openbox manages
        # and keeps above, as made: its always-on-top still follows the page.
        wid = find_window(self.s, self.proc.pid)
        for on in (False, True):
            self.page.post({"type": "shell/set-always-on-top", "value": on})
            wait_until(lambda: ("_NET_WM_STATE_ABOVE" in window_states(self.s, wid)) == on,
                       what="always-on-top %s" % ("on" if on else "off"))
        time.sleep(0.5)  # not a double click with anything before
        self.s.x("xdotool", "mousemove", str(found["x"] + found["width"] // 2),
                 str(found["y"] + found["height"] // 2), "click", "1")
        self.wait_visible(False)


AUTOSTART_ENTRY = """[Desktop Entry]
Type=Application
Name=Harrowmark Voice Overlay
Comment=Voice chat overlay with push-to-talk, beside your game
Exec=harrowmark-voice-overlay
Icon=harrowmark-voice-overlay
Terminal=false
X-GNOME-Autostart-enabled=true
"""


class StartAtLogin(unittest.TestCase):
    """The tray menu's "Start at login" writes and removes the user's XDG
    autostart entry; its check mark is the entry on disk. Beside the real
    portal frontend (xdg-desktop-portal 1.16) with a Background backend of
    ours, the program still writes the entry itself: that frontend names a
    program outside a sandbox to the backend by an empty id."""

    def setUp(self):
        self.s = Session(window_manager=True)
        self.addCleanup(self.s.close)
        self.bus = DesktopBus(self.s)
        self.addCleanup(self.bus.close)
        self.bus.start_notification_area()
        self.s.env.update(self.bus.program_env())
        self.entry = os.path.join(self.s.config, "autostart", DESKTOP_ENTRY + ".desktop")

    def start(self):
        self.proc, self.page, _ = start_on_driver_page(self.s)
        self.item = TrayItem(self.bus, wait_until(self.bus.items, what="the item's registration")[0])

    def check_mark(self):
        """The entry's DBusMenu toggle state (0 or 1), after AboutToShow."""
        self.item.menu_call("AboutToShow", "0")
        layout = self.item.menu_call("GetLayout", "0", "-1", "@as []")
        props = re.search(r"\{([^}]*'label': <'Start at login'>[^}]*)\}", layout).group(1)
        self.assertIn("'toggle-type': <'checkmark'>", props)
        return int(re.search(r"'toggle-state': <(\d+)>", props).group(1))

    def toggle_and_undo(self):
        self.assertEqual(self.check_mark(), 0)
        self.item.click("Start at login")
        wait_until(lambda: os.path.exists(self.entry), what="the autostart entry")
        with open(self.entry) as f:
            self.assertEqual(f.read(), AUTOSTART_ENTRY)
        self.assertEqual(wait_until(self.check_mark, what="the check mark"), 1)
        self.item.click("Start at login")
        wait_until(lambda: not os.path.exists(self.entry), what="the entry removed")
        wait_until(lambda: self.check_mark() == 0, what="the check mark cleared")

    def test_the_entry_is_written_and_removed_from_the_menu(self):
        self.start()
        self.toggle_and_undo()
        # An entry made elsewhere (the desktop's own settings) shows checked.
        os.makedirs(os.path.dirname(self.entry), exist_ok=True)
        with open(self.entry, "w") as f:
            f.write(AUTOSTART_ENTRY)
        self.assertEqual(self.check_mark(), 1)

    def test_beside_the_background_portal_the_entry_is_the_program_s_own(self):
        calls = self.start_background_portal()
        # What the frontend does with a host program's request: the backend
        # is asked with an empty application id, and the frontend answers yes.
        out = self.bus.call(PORTAL, "/org/freedesktop/portal/desktop",
                            "org.freedesktop.portal.Background.RequestBackground", "",
                            "{'handle_token': <'probe'>, 'autostart': <true>, "
                            "'commandline': <['harrowmark-voice-overlay']>}")
        self.assertIn("/request/", out)
        wait_until(lambda: calls(), what="the backend's EnableAutostart")
        self.assertEqual(calls(), [["", True, ["harrowmark-voice-overlay"], 0]])
        self.start()
        self.toggle_and_undo()
        self.assertEqual(len(calls()), 1)

    def start_background_portal(self):
        """The real frontend with a Background backend of ours that answers
        (records EnableAutostart, writes nothing); returns the reader of its
        calls. The frontend offers Background only beside an Access
        backend, for its dialog."""
        portals = os.path.join(self.s.dir, "background-portals")
        os.makedirs(portals)
        name = "org.freedesktop.impl.portal.desktop.overlaybackground"
        with open(os.path.join(portals, "overlaybackground.portal"), "w") as f:
            f.write("[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.Background;"
                    "org.freedesktop.impl.portal.Access;\nUseIn=overlaytest\n"
                    % name)
        log = os.path.join(self.s.dir, "background-calls.jsonl")
        backend = self.bus.spawn([SYSTEM_PYTHON, "-c", BACKGROUND_BACKEND, log, name])
        self.bus.wait_name(name)
        self.bus.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], XDG_DESKTOP_PORTAL_DIR=portals,
                       XDG_CURRENT_DESKTOP="overlaytest")
        self.bus.wait_name(PORTAL)
        self.assertIsNone(backend.poll())

        def calls():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return [json.loads(line) for line in f]
        return calls


# The desktop's Background backend (org.freedesktop.impl.portal.Background),
# ours: the desktops' own need their compositors.
BACKGROUND_BACKEND = """
import json, sys
import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib
IMPL = "org.freedesktop.impl.portal.Background"
class Backend(dbus.service.Object):
    @dbus.service.method(IMPL, in_signature="sbasu", out_signature="b")
    def EnableAutostart(self, app_id, enable, commandline, flags):
        with open(sys.argv[1], "a") as f:
            f.write(json.dumps([str(app_id), bool(enable), [str(c) for c in commandline], int(flags)]) + "\\n")
        return True
    @dbus.service.method(IMPL, in_signature="", out_signature="a{sv}")
    def GetAppState(self):
        return dbus.Dictionary({}, signature="sv")
    @dbus.service.method(IMPL, in_signature="ossa{sv}", out_signature="ua{sv}")
    def NotifyBackground(self, handle, app_id, name, options):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")
    @dbus.service.method("org.freedesktop.impl.portal.Access", in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent, title, subtitle, body, options):
        with open(sys.argv[1], "a") as f:
            f.write(json.dumps(["AccessDialog", str(app_id)]) + "\\n")
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
owned = dbus.service.BusName(sys.argv[2], bus)
Backend(bus, "/org/freedesktop/portal/desktop")
GLib.MainLoop().run()
"""


class TrayInXfcePanel(StatusNotifierHost, unittest.TestCase):
    """xfce4-panel's notification area: its menus come from the plugin's
    own process."""
    HOST = "xfce4-panel"
    HOST_CLASS = "wrapper-2.0"
    BAR_CLASS = "xfce4-panel"


if __name__ == "__main__":
    unittest.main()
