"""Single instance, the orderly end, settings across a restart and the error
page. One display and one scratch home; the program starts several times,
in name order."""
import os
import unittest

from harness import (WAIT, Page, Session, devtools_documents, find_window, free_port, wait_until,
                     window_info, window_opacity)

SERVER_HOST = os.environ.get("OVERLAY_EXPECTED_SERVER_HOST", "127.0.0.3")


class Lifecycle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.page = Page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def start_with_page(self):
        mark = self.s.server.mark()
        proc = self.s.start()
        self.page.wait_load(mark)
        return proc, self.page.wait_message(mark, "shell/hello")

    def window(self, proc, visible=True):
        return wait_until(lambda: find_window(self.s, proc.pid, visible),
                          what="the overlay window " + ("shown" if visible else "hidden"))

    def test_a_second_start_shows_the_first_and_ends(self):
        first, _ = self.start_with_page()
        self.window(first)
        self.page.post({"type": "shell/minimize"})
        self.window(first, visible=False)
        mark = self.s.server.mark()
        second = self.s.start(url=self.s.server.origin + "overlay/driver.html?second-start")
        self.assertEqual(second.wait(WAIT), 0)
        self.window(first)
        self.assertIsNone(first.poll())
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])
        self.__class__.first = first

    def test_b_quit_ends_with_zero_and_saves_the_position(self):
        proc = self.first
        wid = self.window(proc)
        self.s.x("xdotool", "windowmove", wid, "300", "200")
        wait_until(lambda: (window_info(self.s, wid)["x"], window_info(self.s, wid)["y"]) == (300, 200),
                   what="the window moved")
        self.page.post({"type": "shell/set-opacity", "value": 0.6})
        self.page.post({"type": "shell/set-mode", "mode": "open"})
        self.page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        settings = self.s.settings()
        self.assertEqual((settings.get("win_x"), settings.get("win_y")), ("300", "200"))
        self.assertEqual((settings.get("opacity"), settings.get("mode")), ("60", "open"))

    def test_c_settings_survive_a_restart(self):
        proc, hello = self.start_with_page()
        self.assertEqual((hello["opacity"], hello["mode"]), (0.6, "open"))
        wid = self.window(proc)
        self.assertAlmostEqual(window_opacity(self.s, wid), 0.6, delta=0.01)
        info = window_info(self.s, wid)
        self.assertEqual((info["x"], info["y"]), (300, 200))
        self.page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)

    def test_d_unreachable_server_shows_the_error_page(self):
        debug_port = free_port()
        closed = "http://127.0.0.1:%d/overlay/" % free_port()
        proc = self.s.start(url=closed, extra_env={"QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % debug_port})

        def error_page():
            try:
                return next((d for d in devtools_documents(debug_port) if "Cannot reach the server" in d), None)
            except OSError:
                return None
        html = wait_until(error_page, what="the error page")
        # It names the discovered server, not the address given with --url=.
        self.assertIn("<b>%s</b>" % SERVER_HOST, html)
        self.assertIn("Version 1.4.1", html)
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()
