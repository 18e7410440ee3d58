"""The program on a desktop's session bus: push-to-talk through the desktop
portal's global shortcuts (as in a Wayland session), and the tray icon and
its notice over the StatusNotifierItem and notification protocols. The real
program on a private bus with stand-ins of our own (tests/linux/standin/)."""
import json
import os
import subprocess
import unittest

from harness import Session, find_window, key, start_on_driver_page, stop, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# The stand-in needs Debian's python3-dbus and python3-gi.
SYSTEM_PYTHON = "/usr/bin/python3"
F8 = {"kind": "key", "code": 119, "name": "F8"}


class DesktopBus:
    """A private session bus with the stand-in portal or the stand-in tray
    host and notification service on it."""

    def __init__(self, session, silent=False, notifier_host=False):
        self.dir = session.dir
        self.log = os.path.join(self.dir, "bus-calls.jsonl")
        self.address = "unix:path=" + os.path.join(self.dir, "bus")
        self.procs = []
        try:
            self.procs.append(subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + self.address],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_until(lambda: os.path.exists(os.path.join(self.dir, "bus")), what="the session bus")
            standin = ["notifier_host.py", self.log] if notifier_host else ["portal.py", self.log]
            if silent:
                standin.append("--silent")
            service = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "standin", standin[0])] + standin[1:],
                                       env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.procs.append(service)
            if service.stdout.readline().strip() != "ready":
                raise AssertionError("the stand-in service did not start")
            service.stdout.close()
        except BaseException:
            self.close()
            raise

    def env(self, wayland=True):
        env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        if wayland:
            env["WAYLAND_DISPLAY"] = "wayland-test"
        return env

    def calls(self, name=None):
        try:
            with open(self.log) as f:
                calls = [json.loads(line) for line in f]
        except FileNotFoundError:
            return []
        return [c for c in calls if name is None or c["call"] == name]

    def call(self, destination, path, method, *args):
        return subprocess.run(["dbus-send", "--bus=" + self.address, "--type=method_call", "--print-reply",
                               "--dest=" + destination, path, method] + list(args),
                              check=True, stdout=subprocess.PIPE, text=True).stdout

    def control(self, method, *args):
        self.call("org.freedesktop.portal.Desktop", "/control", "test.portal.Control." + method, *args)

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)


def held_messages(page, mark):
    page.roundtrip()
    return [m["held"] for m in page.messages(mark, "shell/ptt")]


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
        except BaseException:
            cls.s.close()
            raise
        cls.s.env.update(cls.bus.env())
        cls.proc, cls.page, _ = start_on_driver_page(cls.s)
        wait_until(lambda: cls.bus.calls("BindShortcuts"), what="the shortcut's binding")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        cls.bus.close()

    def press_and_release(self):
        mark = self.s.server.mark()
        self.bus.control("Press")
        self.page.wait_message(mark, "shell/ptt")
        self.bus.control("Release")
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) >= 2, what="the release")
        return mark


class PortalShortcut(PortalProgram):
    def test_binds_one_shortcut_asking_for_the_current_key(self):
        shortcuts = self.bus.calls("BindShortcuts")[0]["args"][1]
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
        cases = [
            (1, "", F8),  # cancelled: as Escape, the old binding
            (0, "F9", {"kind": "key", "code": 120, "name": "F9"}),
            (0, "Ctrl+Alt+P", {"kind": "key", "code": 0x50, "name": "Ctrl+Alt+P"}),
            (0, "F8", F8),
        ]
        for response, trigger, expected in cases:
            with self.subTest(trigger=trigger or "cancelled"):
                mark = self.s.server.mark()
                binds = len(self.bus.calls("BindShortcuts"))
                self.bus.control("SetBindAnswer", "uint32:%d" % response, "string:" + trigger)
                self.page.post({"type": "shell/set-ptt-capture", "active": True})
                wait_until(lambda: len(self.bus.calls("BindShortcuts")) > binds, what="the portal's dialog")
                self.assertEqual(self.page.wait_message(mark, "shell/ptt-bind")["bind"], expected)
                self.assertEqual(self.page.hello()["pttBind"], expected)
                if response == 0:
                    wanted = (str(expected["code"]), expected["name"])
                    wait_until(lambda: tuple(self.s.settings().get(k) for k in ("bind_code", "bind_name")) == wanted,
                               what="the binding %s saved" % expected["name"])
                # The shortcut works, whether new or kept.
                self.assertEqual(held_messages(self.page, self.press_and_release()), [True, False])
        self.bus.control("SetBindAnswer", "uint32:0", "string:")
        # Each accepted trigger replaced the session before it; a cancelled one was closed.
        self.assertEqual(len(self.bus.calls("Close")), 4)


class PortalSessionEnd(PortalProgram):
    def test_a_closed_session_releases_a_held_key_and_gives_x11_back(self):
        mark = self.s.server.mark()
        self.bus.control("Press")
        self.page.wait_message(mark, "shell/ptt")
        self.bus.control("CloseSession")
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) >= 2, what="the release")
        x11_press_and_release(self.s, self.page, mark)
        self.assertEqual(held_messages(self.page, mark), [True, False, True, False])


class PortalSourceChoice(unittest.TestCase):
    """Which source runs, on portals that don't take over."""

    def run_program(self, silent, wayland):
        s = Session()
        self.addCleanup(s.close)
        bus = DesktopBus(s, silent=silent)
        self.addCleanup(bus.close)
        s.env.update(bus.env(wayland=wayland))
        _, page, _ = start_on_driver_page(s)
        mark = s.server.mark()
        x11_press_and_release(s, page, mark)
        return bus, held_messages(page, mark)

    def test_a_portal_that_never_answers_leaves_x11_in_charge(self):
        bus, held = self.run_program(silent=True, wayland=True)
        self.assertEqual(held, [True, False])
        self.assertTrue(bus.calls("CreateSession"))

    def test_outside_a_wayland_session_the_portal_is_not_asked(self):
        bus, held = self.run_program(silent=False, wayland=False)
        self.assertEqual(held, [True, False])
        self.assertEqual(bus.calls(), [])


if __name__ == "__main__":
    unittest.main()
