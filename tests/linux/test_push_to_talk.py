"""Push-to-talk through real X input (XTest, as from another program) and
the capture of a new binding. One program start; each case captures the
binding it needs first."""
import os
import re
import time
import unittest

from harness import Session, key, start_on_driver_page, wait_until, wait_until_still

LEFT_SHIFT = {"kind": "key", "code": 160, "name": "Left Shift"}
# The keysym of a bound key, and one that names another key.


class PushToTalk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.proc, cls.page, _ = start_on_driver_page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def press_and_release(self, keysym, mark=None):
        """The shell/ptt messages since mark (default: the press) after one
        press and release of keysym; X input is handled in order, so events
        sent before it have been seen too."""
        if mark is None:
            mark = self.s.server.mark()
        start = len(self.page.messages(mark, "shell/ptt"))
        key(self.s, "keydown", keysym)
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) > start, what="shell/ptt after " + keysym)
        key(self.s, "keyup", keysym)
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) > start + 1, what="the release of " + keysym)
        self.page.roundtrip()
        return self.page.messages(mark, "shell/ptt")

    def start_capture(self):
        # The hello comes after the capture request has been handled.
        self.page.post({"type": "shell/set-ptt-capture", "active": True})
        self.page.hello()

    def capture(self, keysym):
        """Captures keysym as the binding; returns the shell's answer."""
        mark = self.s.server.mark()
        self.start_capture()
        key(self.s, "key", keysym)
        bind = self.page.wait_message(mark, "shell/ptt-bind")
        self.page.roundtrip()
        return bind

    def wait_saved(self, kind, code, name):
        """Returns once the settings file holds the binding given."""
        def saved():
            settings = self.s.settings()
            return tuple(settings.get(k) for k in ("bind_kind", "bind_code", "bind_name"))
        wait_until(lambda: saved() == (kind, code, name), what="the binding %s saved" % name)

    def test_bound_key_sends_one_press_and_one_release(self):
        self.capture("F8")
        self.assertEqual(self.press_and_release("F8"),
                         [{"type": "shell/ptt", "held": True}, {"type": "shell/ptt", "held": False}])

    def test_capture_binds_left_shift(self):
        self.capture("F8")
        bind = self.capture("Shift_L")
        self.assertEqual(bind, {"type": "shell/ptt-bind", "bind": LEFT_SHIFT})
        self.wait_saved("key", "160", "Left Shift")
        self.assertEqual(self.page.hello()["pttBind"], LEFT_SHIFT)
        # The new binding is the one watched now, the old one no longer.
        mark = self.s.server.mark()
        key(self.s, "key", "F8")
        self.assertEqual([m["held"] for m in self.press_and_release("Shift_L", mark)], [True, False])

    def test_escape_ends_capture_and_keeps_binding(self):
        self.capture("Shift_L")
        self.wait_saved("key", "160", "Left Shift")
        before = self.page.hello()["pttBind"]
        # The capture's save may still be on its way (saves are written a
        # moment after they are asked for): the file must have stood still.
        stamp = wait_until_still(lambda: os.stat(self.s.settings_path).st_mtime_ns,
                                 what="the settings file to stand still")
        mark = self.s.server.mark()
        self.start_capture()
        key(self.s, "key", "Escape")
        self.assertEqual(self.page.wait_message(mark, "shell/ptt-bind")["bind"], before)
        # Capture is over: the next key is not taken as a binding, and the
        # binding still works.
        key(self.s, "key", "F9")
        self.assertEqual([m["held"] for m in self.press_and_release("Shift_L", mark)], [True, False])
        self.assertEqual(self.page.hello()["pttBind"], before)
        self.assertEqual(len(self.page.messages(mark, "shell/ptt-bind")), 1)
        self.assertEqual(os.stat(self.s.settings_path).st_mtime_ns, stamp)

    def keymap_with(self, path, keysym, replacement):
        """Writes the display's keymap to path, and beside it the same map
        with keysym replaced by another on every key that has it."""
        self.s.x("xkbcomp", "-xkb", self.s.display, path)
        with open(path) as f:
            text = f.read()
        changed = re.sub(r"(?m)^(\s*key <\w+>.*)$",
                         lambda m: re.sub(r"\b%s\b" % keysym, replacement, m.group(1)), text)
        self.assertNotEqual(changed, text)
        with open(path + ".changed", "w") as f:
            f.write(changed)
        return path + ".changed"

    def test_a_release_no_event_reports_is_made_good_while_held(self):
        # The layout changes while the key is held: the key still down now
        # types another key, so the binding is up, and no release came.
        # (Left Shift: its key is one line of the keymap text.)
        self.capture("Shift_L")
        keysym, other = "Shift_L", "Shift_R"
        original = os.path.join(self.s.dir, "keymap.xkb")
        changed = self.keymap_with(original, keysym, other)
        mark = self.s.server.mark()
        key(self.s, "keydown", keysym)
        self.page.wait_message(mark, "shell/ptt")
        self.s.x("xkbcomp", changed, self.s.display)
        wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) > 1, what="the poll's release")
        self.s.x("xkbcomp", original, self.s.display)
        key(self.s, "keyup", keysym)
        self.page.roundtrip()
        self.assertEqual([m["held"] for m in self.page.messages(mark, "shell/ptt")], [True, False])
        self.assertEqual([m["held"] for m in self.press_and_release(keysym)], [True, False])


class IdleQueriesNoKeyState(unittest.TestCase):
    """An overlay left alone with nothing held asks the X server nothing
    about keys or buttons: its traffic is recorded by xtrace, which the
    program reaches as its display."""

    KEY_STATE = re.compile(r"^\d+:<:.*(QueryKeymap|XInputExtension-Request\(\d+,40\))", re.M)  # 40: XIQueryPointer

    def queries(self):
        with open(self.trace, errors="replace") as f:
            return len(self.KEY_STATE.findall(f.read()))

    def test_no_key_state_queries_while_nothing_is_held(self):
        s = Session()
        self.addCleanup(s.close)
        self.trace = os.path.join(s.dir, "x-trace.txt")
        number = next(n for n in range(100, 200) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                      and not os.path.exists("/tmp/.X%d-lock" % n))
        xtrace = ["xtrace", "-n", "-d", s.display, "-D", ":%d" % number, "-o", self.trace, "--"]
        proc, page, _ = start_on_driver_page(s, wrapper=xtrace)
        page.roundtrip()
        before = self.queries()
        time.sleep(3)  # a few seconds of idling: the span counted, nothing waited for
        page.roundtrip()
        self.assertEqual(self.queries(), before)
        # The recorder sees the queries where there are some: while F8 is held.
        mark = s.server.mark()
        key(s, "keydown", "F8")
        page.wait_message(mark, "shell/ptt")
        wait_until(lambda: self.queries() > before, what="key-state queries while F8 is held")
        key(s, "keyup", "F8")


if __name__ == "__main__":
    unittest.main()
