"""Push-to-talk on KDE Plasma, against KDE's real services on a private
session bus: its global shortcut service (kglobalaccel5), which grabs its
keys through X11 on the test's display so that XTest presses them, and
Debian 12's portal frontend in front of KDE's own portal backend; and
KWin 5.27's Wayland session, whose own shortcut service reports the key
while a native Wayland window has the focus."""
import os
import shutil
import unittest

from desktop import DesktopBus, KGLOBALACCEL, PORTAL
from harness import Session, cmdline, descendants, key, start_on_driver_page, wait_until
from test_desktop_bus import held_messages, wait_binding, x11_press_and_release

ACTION = "['harrowmark-voice-overlay', 'push-to-talk', 'Harrowmark Voice Overlay', 'Push to talk']"
COMPONENT = "/component/harrowmark_voice_overlay"
# Qt's key codes, as KDE keeps them.
QT_KEYS = {"F8": 0x01000037, "F9": 0x01000038, "F10": 0x01000039, "Ctrl+Alt+P": 0x04000000 | 0x08000000 | 0x50}
F8 = {"kind": "key", "code": 119, "name": "F8"}
NO_KDE_KEY = "Push-to-talk: KDE's shortcut service holds no key for it"
NO_PORTAL_SHORTCUT = "Push-to-talk: the desktop's portal gave no global shortcut"


def sequences(*names):
    return "[%s]" % ", ".join("([%d, 0, 0, 0],)" % QT_KEYS[n] for n in names) if names else "@a(ai) []"


class KdeProgram(unittest.TestCase):
    """The program in a Plasma Wayland session (as far as it can tell) with
    KDE's shortcut service."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        try:
            # No key repeats: kglobalaccel5's X11 grab, on a busy machine, can
            # report a repeat as a release and a press some time apart (KWin's
            # repeats are held through in KwinWaylandSession).
            cls.s.x("xset", "r", "off")
            cls.bus = DesktopBus(cls.s)
            cls.bus.start_monitor()
            cls.bus.start_kde()
            cls.s.env.update(cls.bus.program_env(wayland=True, desktop="KDE"))
            cls.proc, cls.page, _ = start_on_driver_page(cls.s)
            wait_until(lambda: cls.kde_keys() == sequences("F8"), what="push-to-talk registered with KDE")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        if hasattr(cls, "bus"):
            cls.bus.close()

    @classmethod
    def kde_keys(cls):
        """The keys KDE holds for the action, as gdbus prints them."""
        out = cls.bus.kde("shortcutKeys", ACTION).strip()
        return out[1:-2] if out.startswith("(") else out

    def press_and_release(self, keysym):
        mark = self.s.server.mark()
        x11_press_and_release(self.s, self.page, mark, keysym)
        return held_messages(self.page, mark)

    def kde_signals(self):
        return len(self.bus.monitored_signals("globalShortcutPressed")), len(
            self.bus.monitored_signals("globalShortcutReleased"))


class KdeShortcut(KdeProgram):
    def test_1_kde_press_and_release_are_one_push(self):
        # kglobalaccel5 grabs F8 and reports it; the X11 input that sees the
        # same key is not a second source.
        pressed, released = self.kde_signals()
        self.assertEqual(self.press_and_release("F8"), [True, False])
        wait_until(lambda: self.kde_signals()[1] > released, what="KDE's released")
        self.assertEqual(self.bus.kde("isActive", path=COMPONENT, interface="org.kde.kglobalaccel.Component"),
                         "(true,)\n")
        # While KDE lets F8 go (the action made inactive behind the program's
        # back: no grab, no signal), F8 through X11 holds nothing either: the
        # next push (X11 input is read in order) is the only one, and KDE's.
        self.bus.kde("setInactive", ACTION)
        try:
            mark = self.s.server.mark()
            key(self.s, "key", "F8")
        finally:
            self.bus.kde("setShortcutKeys", ACTION, sequences("F8"), "2")
        released = self.kde_signals()[1]
        x11_press_and_release(self.s, self.page, mark)
        self.assertEqual(held_messages(self.page, mark), [True, False])
        wait_until(lambda: self.kde_signals()[1] > released, what="KDE's released")

    def test_2_a_change_in_kde_settings_becomes_the_binding(self):
        # Another program sets the action's keys, as KDE's shortcut settings do.
        cases = [
            ("F10", {"kind": "key", "code": 121, "name": "F10"}, "F10"),
            # Modifiers: KDE's alone; X11 never takes the bare P for it.
            ("Ctrl+Alt+P", {"kind": "key", "code": 0xFF, "name": "Ctrl+Alt+P"}, "ctrl+alt+p"),
            ("F8", F8, "F8"),
        ]
        for name, expected, keysym in cases:
            with self.subTest(key=name):
                mark = self.s.server.mark()
                self.bus.kde("setForeignShortcutKeys", ACTION, sequences(name))
                wait_binding(self, mark, expected)
                pressed = self.kde_signals()[0]
                self.assertEqual(self.press_and_release(keysym), [True, False])
                wait_until(lambda: self.kde_signals()[0] > pressed, what="KDE's pressed of " + name)
        mark = self.s.server.mark()
        key(self.s, "key", "p")
        key(self.s, "key", "F10")
        self.assertEqual(held_messages(self.page, mark), [])

    def test_3_a_capture_in_the_page_gives_kde_the_new_key(self):
        cases = [
            ("F9", {"kind": "key", "code": 120, "name": "F9"}, sequences("F9")),
            # KDE holds no mouse button: the key goes, X11 has the button.
            ("button 8", {"kind": "mouse", "code": 4, "name": "Mouse 4"}, sequences()),
            ("F8", F8, sequences("F8")),
        ]
        for pressed, expected, kde_keys in cases:
            with self.subTest(captured=pressed):
                mark = self.s.server.mark()
                self.page.post({"type": "shell/set-ptt-capture", "active": True})
                self.page.hello()
                if pressed.startswith("button"):
                    self.s.x("xdotool", "click", pressed.split()[1])
                else:
                    key(self.s, "key", pressed)
                wait_binding(self, mark, expected)
                wait_until(lambda: self.kde_keys() == kde_keys, what="KDE holding %s" % kde_keys)
        self.assertEqual(self.press_and_release("F8"), [True, False])
        mark = self.s.server.mark()
        key(self.s, "key", "F9")
        self.assertEqual(held_messages(self.page, mark), [])

    def test_4_at_its_end_the_program_lets_kde_give_the_key_back(self):
        self.page.post({"type": "shell/quit"})
        self.assertEqual(self.proc.wait(30), 0)
        self.assertEqual(self.bus.kde("isActive", path=COMPONENT, interface="org.kde.kglobalaccel.Component"),
                         "(false,)\n")
        self.assertNotIn(NO_KDE_KEY, self.proc.stderr.read().decode())

    def test_5_a_change_in_kde_settings_while_it_was_not_running_is_taken_at_the_start(self):
        self.bus.kde("setForeignShortcutKeys", ACTION, sequences("F10"))
        type(self).proc, type(self).page, _ = start_on_driver_page(self.s)
        f10 = {"kind": "key", "code": 121, "name": "F10"}
        wait_until(lambda: self.page.hello()["pttBind"] == f10, what="KDE's F10 as the binding")
        wait_until(lambda: self.s.settings().get("bind_name") == "F10", what="F10 saved")
        self.assertEqual(self.kde_keys(), sequences("F10"))
        self.assertEqual(self.press_and_release("F10"), [True, False])


class KdeHoldsNoKey(unittest.TestCase):
    def run_program(self, prepare):
        """The program's stderr, after one push through X11 input."""
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s)
        self.addCleanup(bus.close)
        bus.start_kde()
        push = prepare(s, bus)
        s.env.update(bus.program_env(wayland=True, desktop="KDE"))
        proc, page, _ = start_on_driver_page(s)
        wait_until(lambda: "push-to-talk" in bus.kde("shortcutNames", path=COMPONENT,
                                                     interface="org.kde.kglobalaccel.Component"),
                   what="the action registered")
        mark = s.server.mark()
        push(s, page, mark)
        self.assertEqual(held_messages(page, mark), [True, False])
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(30), 0)
        return proc.stderr.read().decode()

    def test_a_key_kde_gives_another_shortcut_stays_with_x11_and_is_said_once(self):
        def another_holds_f8(s, bus):
            other = "['another-program', 'talk', 'Another Program', 'Talk']"
            bus.kde("doRegister", other)
            bus.kde("setShortcutKeys", other, sequences("F8"), "6")
            # kglobalaccel5 grabs F8 for the other program; X11 input still sees it.
            return x11_press_and_release
        self.assertEqual(self.run_program(another_holds_f8).count(NO_KDE_KEY + " (another shortcut has F8"), 1)

    def test_a_mouse_binding_stays_with_x11_and_is_said_once(self):
        def mouse_4(s, bus):
            os.makedirs(os.path.dirname(s.settings_path), exist_ok=True)
            with open(s.settings_path, "w") as f:
                f.write("bind_kind=mouse\nbind_code=4\nbind_name=Mouse 4\n")

            def click(s, page, mark):
                s.x("xdotool", "mousedown", "8")
                page.wait_message(mark, "shell/ptt")
                s.x("xdotool", "mouseup", "8")
                wait_until(lambda: len(page.messages(mark, "shell/ptt")) >= 2, what="the release of Mouse 4")
            return click
        self.assertEqual(self.run_program(mouse_4).count("Push-to-talk: KDE's shortcuts can't hold Mouse 4"), 1)


class KdeX11Session(unittest.TestCase):
    def test_in_an_x11_session_kde_is_not_asked(self):
        # X11 input sees every key there; KDE's grab would take it from the game.
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s)
        self.addCleanup(bus.close)
        bus.start_monitor()
        bus.start_kde()
        s.env.update(bus.program_env(desktop="KDE"))
        _, page, _ = start_on_driver_page(s)
        mark = s.server.mark()
        x11_press_and_release(s, page, mark)
        self.assertEqual(held_messages(page, mark), [True, False])
        self.assertEqual(bus.monitored_calls(KGLOBALACCEL), [])


class KdeServiceMissing(unittest.TestCase):
    def test_without_kde_service_plasma_asks_the_portal(self):
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s)
        self.addCleanup(bus.close)
        bus.start_portal()
        s.env.update(bus.program_env(wayland=True, desktop="KDE"))
        start_on_driver_page(s)
        wait_until(lambda: bus.backend_calls("BindShortcuts"), what="the portal asked instead")


class PortalGivesNoShortcut(unittest.TestCase):
    """Portals that give the program no shortcut: Debian 12's frontend in
    front of KDE's backend answers BindShortcuts with success and no
    shortcut; without any GlobalShortcuts backend (GNOME 43 to 47) the call
    fails. X11 stays in charge, and the program says so once. (A desktop
    that isn't Plasma to the program: it asks the portal.)"""

    def test_x11_stays_in_charge_and_the_player_is_told_once(self):
        def closed_after_the_bind(bus):
            calls = [c for c in bus.monitored_calls(PORTAL) if c in ("BindShortcuts", "Close")]
            return calls == ["BindShortcuts", "Close"]

        def refused(bus):
            with open(bus.monitor_log) as f:
                _, asked, answer = f.read().partition("member=CreateSession")
            return bool(asked) and "error_name=org.freedesktop.DBus.Error.UnknownMethod" in answer
        cases = [
            # The program closes the session that holds nothing.
            ("KDE's backend", lambda bus: bus.start_kde(portal=True), closed_after_the_bind),
            ("no backend", lambda bus: bus.start_portal_without_shortcuts(), refused),
        ]
        for name, start, answered in cases:
            with self.subTest(name):
                s = Session()
                self.addCleanup(s.close)
                bus = DesktopBus(s)
                self.addCleanup(bus.close)
                bus.start_monitor()
                start(bus)
                s.env.update(bus.program_env(wayland=True))
                proc, page, _ = start_on_driver_page(s)
                wait_until(lambda: answered(bus), what="the portal's answer")
                mark = s.server.mark()
                x11_press_and_release(s, page, mark)
                self.assertEqual(held_messages(page, mark), [True, False])
                page.post({"type": "shell/quit"})
                self.assertEqual(proc.wait(30), 0)
                self.assertEqual(proc.stderr.read().decode().count(NO_PORTAL_SHORTCUT), 1)


class KwinWaylandSession(unittest.TestCase):
    """kwin_wayland nested in the test's Xvfb (its window is the output, and
    XTest into it is KWin's keyboard), with XWayland for the overlay and
    weston-eventdemo as the native Wayland window that has the focus."""

    def test_the_key_pushes_while_a_native_wayland_window_has_the_focus(self):
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s)
        self.addCleanup(bus.close)
        bus.start_monitor()
        # Debian's binary carries a file capability that a sandbox may refuse
        # at exec; a copy has none.
        kwin = os.path.join(s.dir, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        proc = bus.spawn([kwin, "--xwayland", "--x11-display", s.display, "--socket", "wayland-kde",
                          "--width", "1280", "--height", "800"])
        bus.wait_name(KGLOBALACCEL)

        def xwayland():
            for pid in descendants(proc.pid):
                argv = cmdline(pid)
                if argv and argv[0].endswith(b"Xwayland") and len(argv) > 1:
                    number = argv[1].decode()
                    return number if os.path.exists("/tmp/.X11-unix/X" + number[1:]) else None
        display = wait_until(xwayland, what="KWin's XWayland")
        s.env.update(bus.program_env(desktop="KDE"), DISPLAY=display, WAYLAND_DISPLAY="wayland-kde")
        program, page, _ = start_on_driver_page(s)
        wait_until(lambda: bus.kde("shortcutKeys", ACTION) == "([%s],)\n" % sequences("F8")[1:-1],
                   what="push-to-talk registered with KWin")
        # The native window maps last and has the focus: it logs the keys
        # it gets.
        bus.spawn(["stdbuf", "-oL", "weston-eventdemo", "--log-key"], WAYLAND_DISPLAY="wayland-kde")
        log = os.path.join(s.dir, "stdbuf.log")

        def native_window_got(keysym, code):
            key(s, "key", keysym)
            with open(log) as f:
                return "key key: %d, unicode: %d, state: pressed" % (code, ord(keysym)) in f.read()
        wait_until(lambda: native_window_got("a", 30), what="the native window to have the focus")
        mark = s.server.mark()
        key(s, "keydown", "F8")
        page.wait_message(mark, "shell/ptt")
        # Held, the key repeats: KWin reports each repeat as a release and a
        # press, which is no release of push-to-talk.
        wait_until(lambda: len(bus.monitored_signals("globalShortcutReleased")) >= 2, what="KWin's repeats")
        key(s, "keyup", "F8")
        wait_until(lambda: len(page.messages(mark, "shell/ptt")) >= 2, what="KWin's release")
        self.assertEqual(held_messages(page, mark), [True, False])
        wait_until(lambda: native_window_got("b", 48), what="the native window still to have the focus")
        # KWin keeps the shortcut's press from the focused window (its
        # release still reaches it).
        with open(log) as f:
            self.assertNotIn("key key: 66, unicode: 65477, state: pressed", f.read())
        page.post({"type": "shell/quit"})
        self.assertEqual(program.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
