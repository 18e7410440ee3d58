"""The tray icon, its menu and its notice on a desktop whose notification
area speaks D-Bus: the real StatusNotifierItem watchers and hosts
(gtk-sni-tray-standalone, xfce4-panel's notification area) and notification
daemon (dunst) on a private session bus. The test clicks the icon in the
host's bar, and reads the item and its menu as a host does."""
import ctypes
import os
import time
import unittest

from desktop import DESKTOP_ENTRY, ENTRY_CATEGORY, DesktopBus, TrayItem
from harness import (APP_NAME, Session, find_window, key, start_on_driver_page, wait_until, wait_until_still,
                     window_info)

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


NOTICE = ("Still running", "The voice overlay keeps running in the tray. Push to talk stays active.")


class StatusNotifierHost:
    """The program on a desktop with the given host."""
    HOST = "gtk-sni-tray"
    # The host's windows (its bar, the menus it draws) by their class.
    HOST_CLASS = "gtk-sni-tray-standalone"
    BAR_CLASS = "gtk-sni-tray-standalone"

    def setUp(self):
        self.s = Session(window_manager=True)
        self.addCleanup(self.s.close)
        self.bus = DesktopBus(self.s)
        self.addCleanup(self.bus.close)
        self.bus.start_notification_area(self.HOST)
        self.s.env.update(self.bus.program_env())
        self.proc, self.page, _ = start_on_driver_page(self.s)
        self.item = TrayItem(self.bus, wait_until(self.bus.items, what="the item's registration")[0])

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
        self.assertEqual([label for _, label in self.item.menu()], ["Hide the overlay", "-", "Quit"])
        self.item.click("Hide the overlay")
        self.wait_visible(False)
        self.assertEqual([label for _, label in self.item.menu()], ["Show the overlay", "-", "Quit"])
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
            ("the window manager's close", lambda: close_window(self.s.display, wid)),
        ]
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

    def test_a_host_that_asks_the_item_for_its_menu_gets_the_same_menu(self):
        before = len(self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)).split())
        self.item.item_call("ContextMenu", "10", "10")
        wait_until(lambda: len(self.s.x("xdotool", "search", "--onlyvisible", "--pid",
                                         str(self.proc.pid)).split()) > before, what="the menu")
        # Up from the menu's start wraps to its last entry, Quit.
        key(self.s, "key", "Up")
        key(self.s, "key", "Return")
        self.assertEqual(self.proc.wait(30), 0)


class TrayInXfcePanel(StatusNotifierHost, unittest.TestCase):
    """xfce4-panel's notification area: its menus come from the plugin's
    own process."""
    HOST = "xfce4-panel"
    HOST_CLASS = "wrapper-2.0"
    BAR_CLASS = "xfce4-panel"


if __name__ == "__main__":
    unittest.main()
