"""The page's window commands, as the window and the settings file show them,
and the hello that reports them back. One program start for the group."""
import json
import os
import unittest

from harness import VERSION, Page, Session, find_window, wait_until, window_info, window_opacity, window_states

SHELL_MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dev", "overlay", "shell.js")
DEFAULT_HELLO = ('{"type":"shell/hello","version":"' + VERSION + '","mode":"ptt","alwaysOnTop":true,'
                 '"opacity":1,"pttBind":{"kind":"key","code":119,"name":"F8"}}')


class PageProtocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session(window_manager=True)
        mark = cls.s.server.mark()
        cls.proc = cls.s.start()
        cls.page = Page(cls.s)
        cls.first_load = cls.page.wait_load(mark)
        # The page asks once on load; keep what it got before any test runs.
        cls.page.wait_message(mark, "shell/hello")
        cls.page.roundtrip()
        cls.first_hellos = cls.page.messages(mark, "shell/hello")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def window(self):
        return wait_until(lambda: find_window(self.s, self.proc.pid), what="the overlay window")

    def test_default_hello_answers_each_query_once(self):
        self.assertTrue(self.first_load["bridge"])
        self.assertEqual(len(self.first_hellos), 1)
        self.assertEqual(json.dumps(self.first_hellos[0], separators=(",", ":")), DEFAULT_HELLO)
        mark = self.s.server.mark()
        for _ in range(2):
            self.page.post({"type": "shell/ready-query"})
        wait_until(lambda: len(self.page.messages(mark, "shell/hello")) >= 2, what="two hellos")
        self.page.roundtrip()
        self.assertEqual(len(self.page.messages(mark, "shell/hello")), 2)

    def test_opacity_reaches_window_file_and_hello(self):
        cases = [  # (value sent, percent kept)
            (0.8, 80),
            (0.3, 40),
            ("0.5", 100),  # not a number: the fallback, opaque
            (0.55, 55),
        ]
        for sent, percent in cases:
            with self.subTest(sent=sent):
                self.page.post({"type": "shell/set-opacity", "value": sent})
                wait_until(lambda: self.s.settings().get("opacity") == str(percent), what="opacity=%d saved" % percent)
                wid = self.window()
                wait_until(lambda: abs(window_opacity(self.s, wid) - percent / 100) < 0.01,
                           what="window opacity %d %%" % percent)
                self.assertAlmostEqual(self.page.hello()["opacity"], percent / 100)

    def test_always_on_top_follows_the_page(self):
        cases = [  # (message members, topmost after it)
            ({"value": False}, False),
            ({}, True),  # without a value: on
            ({"value": False}, False),
            ({"value": True}, True),
        ]
        for members, expect in cases:
            with self.subTest(members=members):
                self.page.post({"type": "shell/set-always-on-top", **members})
                wait_until(lambda: self.s.settings().get("topmost") == ("1" if expect else "0"), what="topmost saved")
                wait_until(lambda: ("_NET_WM_STATE_ABOVE" in window_states(self.s, self.window())) == expect,
                           what="_NET_WM_STATE_ABOVE %s" % expect)
                self.assertIs(self.page.hello()["alwaysOnTop"], expect)

    def test_resize_keeps_width_and_clamps_height(self):
        cases = [({"height": 300}, 300), ({"height": 100}, 140), ({"height": 900}, 760), ({}, 180)]
        for members, expect in cases:
            with self.subTest(members=members):
                self.page.post({"type": "shell/resize", **members})
                def size():
                    info = window_info(self.s, self.window())
                    return (info["width"], info["height"]) == (460, expect)
                wait_until(size, what="460 x %d" % expect)

    def test_mode_accepts_only_the_two_words(self):
        cases = [({"mode": "open"}, "open"), ({"mode": "Open"}, "open"), ({}, "open"), ({"mode": "ptt"}, "ptt")]
        for members, expect in cases:
            with self.subTest(members=members):
                self.page.post({"type": "shell/set-mode", **members})
                self.assertEqual(self.page.hello()["mode"], expect)
                wait_until(lambda: self.s.settings().get("mode", "ptt") == expect, what="mode=%s saved" % expect)

    def test_frame_of_another_origin_reaches_nothing(self):
        before = self.page.hello()["opacity"]
        mark = self.s.server.mark()
        self.page.command(do="frame", url=self.s.server.other_origin + "overlay/frame.html")
        frame = self.s.server.wait_report(mark, lambda r: r.get("event") == "frame", "the frame's report")["tried"]
        self.assertFalse(frame["ownBridge"])
        self.assertNotEqual(frame["parentBridge"], "posted")
        self.assertEqual(frame["mic"], "NotAllowedError")
        self.assertEqual(self.page.hello()["opacity"], before)

    def test_module_ready_settles_with_and_without_the_channel(self):
        with open(SHELL_MODULE, "rb") as f:
            self.s.server.pages["/overlay/shell.js"] = f.read()
        mark = self.s.server.mark()
        # The top document has the channel: ready() resolves with a hello.
        self.page.command(do="run", code=(
            'import("/overlay/shell.js").then(async (shell) => report({event: "module", where: "top",'
            ' available: shell.available, hello: await shell.ready()}));'))
        top = self.s.server.wait_report(mark, lambda r: r.get("where") == "top", "ready() in the top document")
        self.assertEqual((top["available"], top["hello"]["type"], top["hello"]["version"]), (True, "shell/hello", VERSION))
        # A frame of the same page has none, as a plain browser: it resolves
        # at once with null instead of waiting for a hello that can't come.
        self.page.command(do="frame", url=self.s.server.origin + "overlay/module.html")
        frame = self.s.server.wait_report(mark, lambda r: r.get("where") == "frame", "ready() in a frame")
        self.assertEqual((frame["available"], frame["hello"]), (False, None))


if __name__ == "__main__":
    unittest.main()
