"""Push-to-talk through the desktop portal's global shortcuts, as in a Wayland
session: the real program and the real portal frontend (xdg-desktop-portal)
on a private session bus, with our GlobalShortcuts backend behind it playing
the desktop (portal_backend.py)."""
import re
import unittest

from desktop import DESKTOP_ENTRY, PORTAL, DesktopBus
from harness import Session, key, start_on_driver_page, wait_until

F8 = {"kind": "key", "code": 119, "name": "F8"}
# A trigger with modifiers is the portal's alone: a code no single key has.
CTRL_ALT_P = {"kind": "key", "code": 0xFF, "name": "Ctrl+Alt+P"}


def held_messages(page, mark):
    page.roundtrip()
    return [m["held"] for m in page.messages(mark, "shell/ptt")]


def wait_binding(case, mark, expected):
    """The page is told, the next hello says so, the file keeps it."""
    case.assertEqual(case.page.wait_message(mark, "shell/ptt-bind")["bind"], expected)
    case.assertEqual(case.page.hello()["pttBind"], expected)
    wanted = (str(expected["code"]), expected["name"])
    wait_until(lambda: tuple(case.s.settings().get(k) for k in ("bind_code", "bind_name")) == wanted,
               what="the binding %s saved" % expected["name"])


def x11_press_and_release(session, page, mark, keysym="F8"):
    """Press, then release once the press has reached the page: the page's
    reports of two quick messages could otherwise arrive in either order."""
    start = len(page.messages(mark, "shell/ptt"))
    key(session, "keydown", keysym)
    wait_until(lambda: len(page.messages(mark, "shell/ptt")) > start, what="the press through X11")
    key(session, "keyup", keysym)
    wait_until(lambda: len(page.messages(mark, "shell/ptt")) > start + 1, what="the release through X11")


class PortalProgram(unittest.TestCase):
    """One program on a portal that answers."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        try:
            cls.bus = DesktopBus(cls.s)
            cls.bus.start_monitor()
            cls.bus.start_portal()
            cls.s.env.update(cls.bus.program_env(wayland=True))
            cls.proc, cls.page, _ = start_on_driver_page(cls.s)
            wait_until(lambda: cls.bus.backend_calls("BindShortcuts"), what="the shortcut's binding")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        if hasattr(cls, "bus"):
            cls.bus.close()

    def press_and_release(self):
        mark = self.s.server.mark()
        self.bus.control("Press")
        self.page.wait_message(mark, "shell/ptt")
        self.bus.control("Release")
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) >= 2, what="the release")
        return mark


class PortalShortcut(PortalProgram):
    def test_names_itself_then_binds_one_shortcut_asking_for_the_current_key(self):
        # Debian 12's frontend has no host registry: the program asks first,
        # is refused, and goes on.
        calls = self.bus.monitored_calls(PORTAL)
        self.assertEqual([c for c in calls if c in ("Register", "CreateSession", "BindShortcuts")][:3],
                         ["Register", "CreateSession", "BindShortcuts"])
        with open(self.bus.monitor_log) as f:
            named = re.search(r'member=Register\n\s+string "%s"' % DESKTOP_ENTRY, f.read())
        self.assertTrue(named, "Register names " + DESKTOP_ENTRY)
        # So the frontend hands the desktop no app id.
        self.assertEqual(self.bus.backend_calls("CreateSession")[0]["args"][2], "")
        _, _, shortcuts, _, _ = self.bus.backend_calls("BindShortcuts")[0]["args"]
        self.assertEqual(len(shortcuts), 1)
        shortcut_id, properties = shortcuts[0]
        self.assertEqual(shortcut_id, "push-to-talk")
        self.assertEqual(properties.get("preferred_trigger"), "F8")

    def test_activation_and_deactivation_are_one_press_and_one_release(self):
        mark = self.press_and_release()
        # X11 input of the same key is not a second source while the portal has it.
        key(self.s, "key", "F8")
        self.assertEqual(held_messages(self.page, mark), [True, False])

    def test_capture_through_the_dialog_saves_the_chosen_trigger_or_keeps_the_old_one(self):
        closed = len(self.bus.backend_calls("Close"))
        cases = [
            (1, "", F8),  # cancelled: as Escape, the old binding
            (0, "F9", {"kind": "key", "code": 120, "name": "F9"}),
            (0, "Ctrl+Alt+P", CTRL_ALT_P),
            (0, "F8", F8),
        ]
        for response, trigger, expected in cases:
            with self.subTest(trigger=trigger or "cancelled"):
                mark = self.s.server.mark()
                binds = len(self.bus.backend_calls("BindShortcuts"))
                self.bus.control("SetBindAnswer", "uint32 %d" % response, "'%s'" % trigger)
                self.page.post({"type": "shell/set-ptt-capture", "active": True})
                wait_until(lambda: len(self.bus.backend_calls("BindShortcuts")) > binds, what="the portal's dialog")
                if response == 0:
                    wait_binding(self, mark, expected)
                else:
                    self.assertEqual(self.page.wait_message(mark, "shell/ptt-bind")["bind"], expected)
                    self.assertEqual(self.page.hello()["pttBind"], expected)
                # The shortcut works, whether new or kept.
                self.assertEqual(held_messages(self.page, self.press_and_release()), [True, False])
        self.bus.control("SetBindAnswer", "uint32 0", "''")
        # Each accepted trigger replaced the session before it; a cancelled
        # one was closed: the frontend closed them at the backend.
        wait_until(lambda: len(self.bus.backend_calls("Close")) - closed == 4, what="four sessions closed")

    def test_a_change_in_the_desktop_settings_becomes_the_binding(self):
        cases = [
            ("F10", {"kind": "key", "code": 121, "name": "F10"}),
            ("Ctrl+Alt+P", CTRL_ALT_P),
            # Escape ends a capture where it is typed: it stays the portal's.
            ("Esc", {"kind": "key", "code": 0xFF, "name": "Esc"}),
            ("F8", F8),
        ]
        for trigger, expected in cases:
            with self.subTest(trigger=trigger):
                mark = self.s.server.mark()
                self.bus.control("ChangeTrigger", "'%s'" % trigger)
                wait_binding(self, mark, expected)
                self.assertEqual(held_messages(self.page, self.press_and_release()), [True, False])


class PortalSessionEnd(PortalProgram):
    def test_a_closed_session_releases_a_held_key_and_gives_x11_back(self):
        mark = self.s.server.mark()
        self.bus.control("Press")
        self.page.wait_message(mark, "shell/ptt")
        self.bus.control("CloseSession")
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) >= 2, what="the release")
        x11_press_and_release(self.s, self.page, mark)
        self.assertEqual(held_messages(self.page, mark), [True, False, True, False])


class ModifierTriggerUnderX11(PortalProgram):
    def bare_keys_hold_nothing(self):
        mark = self.s.server.mark()
        for keys in ("p", "shift+p", "ctrl+alt+p"):
            key(self.s, "keydown", keys)
            self.page.roundtrip()
            key(self.s, "keyup", keys)
        self.assertEqual(held_messages(self.page, mark), [])
        self.assertEqual(self.page.hello()["pttBind"], CTRL_ALT_P)

    def test_x11_never_takes_the_bare_key_for_a_trigger_with_modifiers(self):
        mark = self.s.server.mark()
        self.bus.control("ChangeTrigger", "'Ctrl+Alt+P'")
        wait_binding(self, mark, CTRL_ALT_P)
        # The session ends: X11 is in charge of a binding it can't see.
        self.bus.control("CloseSession")
        wait_until(lambda: self.bus.monitored_signals("Closed"), what="the frontend's Closed to the program")
        self.page.roundtrip()
        self.bare_keys_hold_nothing()
        # The next start, in an X11 session: the saved binding is still the
        # portal's alone.
        self.page.post({"type": "shell/quit"})
        self.assertEqual(self.proc.wait(30), 0)
        del self.s.env["WAYLAND_DISPLAY"]
        self.proc, self.page, _ = start_on_driver_page(self.s)
        self.bare_keys_hold_nothing()


class PortalSourceChoice(unittest.TestCase):
    """Which source runs, on portals that don't take over."""

    def run_program(self, silent, wayland):
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s)
        self.addCleanup(bus.close)
        bus.start_monitor()
        bus.start_portal(silent=silent)
        s.env.update(bus.program_env(wayland=wayland))
        _, page, _ = start_on_driver_page(s)
        mark = s.server.mark()
        x11_press_and_release(s, page, mark)
        return bus, held_messages(page, mark)

    def test_a_portal_that_never_answers_leaves_x11_in_charge(self):
        bus, held = self.run_program(silent=True, wayland=True)
        self.assertEqual(held, [True, False])
        self.assertTrue(bus.backend_calls("CreateSession"))

    def test_outside_a_wayland_session_the_portal_is_not_asked(self):
        bus, held = self.run_program(silent=False, wayland=False)
        self.assertEqual(held, [True, False])
        self.assertEqual(bus.monitored_calls(PORTAL), [])


if __name__ == "__main__":
    unittest.main()
