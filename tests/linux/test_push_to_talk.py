"""Push-to-talk through real X input (XTest, as from another program) and
the capture of a new binding. One program start; the cases run in name order
because the capture changes the binding the later ones use."""
import os
import unittest

from harness import Session, key, start_on_driver_page, wait_until

LEFT_SHIFT = {"kind": "key", "code": 160, "name": "Left Shift"}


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

    def test_a_bound_key_sends_one_press_and_one_release(self):
        self.assertEqual(self.press_and_release("F8"),
                         [{"type": "shell/ptt", "held": True}, {"type": "shell/ptt", "held": False}])

    def test_b_capture_binds_left_shift(self):
        mark = self.s.server.mark()
        self.start_capture()
        key(self.s, "key", "Shift_L")
        bind = self.page.wait_message(mark, "shell/ptt-bind")
        self.assertEqual(bind, {"type": "shell/ptt-bind", "bind": LEFT_SHIFT})
        def saved():
            settings = self.s.settings()
            return tuple(settings.get(k) for k in ("bind_kind", "bind_code", "bind_name"))
        wait_until(lambda: saved() == ("key", "160", "Left Shift"), what="the binding saved")
        self.assertEqual(self.page.hello()["pttBind"], LEFT_SHIFT)
        # The new binding is the one watched now, the old one no longer.
        mark = self.s.server.mark()
        key(self.s, "key", "F8")
        self.assertEqual([m["held"] for m in self.press_and_release("Shift_L", mark)], [True, False])

    def test_c_escape_ends_capture_and_keeps_binding(self):
        before = self.page.hello()["pttBind"]
        stamp = os.stat(self.s.settings_path).st_mtime_ns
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


if __name__ == "__main__":
    unittest.main()
