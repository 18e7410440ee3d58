"""Single instance, the orderly end, settings across a restart, the error
page and the tray icon. One display (with a tray host) and one scratch home;
each test starts the program itself and ends it before it finishes."""
import os
import signal
import subprocess
import time
import unittest

from harness import (APP_NAME, WAIT, Page, Session, capture, colour_count, find_window, free_port, same_pixels,
                     wait_until, window_info, window_opacity)

SERVER_HOST = os.environ.get("OVERLAY_EXPECTED_SERVER_HOST", "127.0.0.3")
VERSION = os.environ.get("OVERLAY_VERSION", "")


def error_page(host):
    """The page the shell passes to the engine when it can't reach host."""
    return subprocess.run([os.environ["OVERLAY_PRINT_ERROR_PAGE"], host], capture_output=True, check=True,
                          timeout=30).stdout


class Lifecycle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session(tray=True)
        cls.page = Page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def start_with_page(self):
        mark = self.s.server.mark()
        proc = self.s.start()
        self.addCleanup(kill_if_running, proc)  # a failed case leaves no instance for the next
        self.page.wait_load(mark)
        return proc, self.page.wait_message(mark, "shell/hello")

    def window(self, proc, visible=True):
        return wait_until(lambda: find_window(self.s, proc.pid, visible),
                          what="the overlay window " + ("shown" if visible else "hidden"))

    def quit(self, proc):
        self.page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)

    def test_second_start_shows_the_first_and_ends(self):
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
        self.quit(first)

    def test_quit_saves_the_choices_and_a_restart_restores_them(self):
        proc, _ = self.start_with_page()
        wid = self.window(proc)
        self.s.x("xdotool", "windowmove", wid, "300", "200")
        wait_until(lambda: (window_info(self.s, wid)["x"], window_info(self.s, wid)["y"]) == (300, 200),
                   what="the window moved")
        self.page.post({"type": "shell/set-opacity", "value": 0.6})
        self.page.post({"type": "shell/set-mode", "mode": "open"})
        self.quit(proc)  # ends with 0 and saves the position
        settings = self.s.settings()
        self.assertEqual((settings.get("win_x"), settings.get("win_y")), ("300", "200"))
        self.assertEqual((settings.get("opacity"), settings.get("mode")), ("60", "open"))

        proc, hello = self.start_with_page()
        self.assertEqual((hello["opacity"], hello["mode"]), (0.6, "open"))
        wid = self.window(proc)
        self.assertAlmostEqual(window_opacity(self.s, wid), 0.6, delta=0.01)
        info = window_info(self.s, wid)
        self.assertEqual((info["x"], info["y"]), (300, 200))
        self.quit(proc)

    def move_and_wait_for_the_save(self, wid, x, y):
        """Moves the window and waits for the file to hold the new place:
        nothing else changes, so only the move's own save can write it."""
        self.s.x("xdotool", "windowmove", wid, str(x), str(y))
        wait_until(lambda: (self.s.settings().get("win_x"), self.s.settings().get("win_y")) == (str(x), str(y)),
                   what="the position %d,%d in the settings file" % (x, y))

    def test_a_move_alone_is_saved_and_outlives_a_kill(self):
        proc, _ = self.start_with_page()
        wid = self.window(proc)
        self.move_and_wait_for_the_save(wid, 310, 220)
        proc.kill()  # a crash: no final save
        proc.wait()
        proc, _ = self.start_with_page()
        info = window_info(self.s, self.window(proc))
        self.assertEqual((info["x"], info["y"]), (310, 220))
        self.quit(proc)

    def test_the_session_s_signals_end_the_run_with_0_and_the_final_save(self):
        for number, sig in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)):
            with self.subTest(signal=sig.name):
                proc, _ = self.start_with_page()
                wid = self.window(proc)
                place = (200 + 10 * number, 150 + 10 * number)
                self.move_and_wait_for_the_save(wid, *place)
                # With the file gone, only the final save can bring it back.
                os.remove(self.s.settings_path)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(WAIT), 0)
                settings = self.s.settings()
                self.assertEqual((settings.get("win_x"), settings.get("win_y")), tuple(map(str, place)))

    def test_unreachable_server_shows_the_error_page(self):
        # The page cannot be read from outside, so it is compared, pixel for
        # pixel, with the same document served as a page of its own: equal
        # pixels mean equal text, the server's name included.
        expected = error_page(SERVER_HOST)
        self.assertIn(b"<b>" + SERVER_HOST.encode() + b"</b>", expected)
        self.assertIn(b"Version " + VERSION.encode() + b"<", expected)
        self.s.server.pages["/overlay/expected-error.html"] = expected
        reference = os.path.join(self.s.dir, "reference.xwd")
        proc = self.s.start(url=self.s.server.origin + "overlay/expected-error.html")
        wait_until(lambda: capture(self.s, proc.pid, reference) and colour_count(reference) > 16,
                   what="the reference rendering")
        proc.kill()
        proc.wait()

        shown = os.path.join(self.s.dir, "shown.xwd")
        proc = self.s.start(url="http://127.0.0.1:%d/overlay/" % free_port())  # nobody listens there
        # It names the discovered server, not the address given with --url=.
        wait_until(lambda: capture(self.s, proc.pid, shown) and same_pixels(shown, reference),
                   what="the error page naming " + SERVER_HOST)
        self.assertIsNone(proc.poll())
        proc.kill()
        proc.wait()

    def test_tray_icon_click_toggles_the_overlay(self):
        proc, _ = self.start_with_page()
        icon = wait_until(lambda: tray_icon(self.s, proc.pid), what="the icon docked in the tray")
        for visible in (False, True):
            self.s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "1")
            self.window(proc, visible)
        self.quit(proc)

    def test_tray_menu_toggles_and_quits(self):
        proc, _ = self.start_with_page()
        icon = wait_until(lambda: tray_icon(self.s, proc.pid), what="the icon docked in the tray")

        def menus():
            """The process's shown pop-up menus: Qt gives them the plain normal
            type (the overlay is a utility window, the icon and the notice's
            balloon have types of their own)."""
            shown = self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)).split()
            return [w for w in shown
                    if self.s.x("xprop", "-id", w, "_NET_WM_WINDOW_TYPE").strip().endswith("= _NET_WM_WINDOW_TYPE_NORMAL")]

        def choose(keys):
            """Opens the icon's menu with a right click and picks an entry by
            keys: Down goes to the first entry, Up wraps to the last (Quit)."""
            # Two presses within Qt's double-click time (400 ms) would make
            # the second a double click, which the icon doesn't take.
            time.sleep(0.5)
            self.s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
            wait_until(menus, what="the menu")
            self.s.x("xdotool", "key", keys, "Return")
            wait_until(lambda: not menus(), what="the menu closed")

        for visible in (False, True):
            choose("Down")
            self.window(proc, visible)
        choose("Up")
        self.assertEqual(proc.wait(WAIT), 0)

    def test_f_hidden_the_page_keeps_its_pace_and_gets_no_frames(self):
        proc, _ = self.start_with_page()
        icon = wait_until(lambda: tray_icon(self.s, proc.pid), what="the icon docked in the tray")
        # Against a worker's 100 ticks: a throttled page's interval would
        # tick about once a second, a drawn page gets frames.
        self.page.post({"type": "shell/minimize"})
        self.window(proc, visible=False)
        hidden = self.pace("hidden")
        self.assertGreaterEqual(hidden["main"], hidden["worker"] // 2, hidden)
        self.assertEqual(hidden["frames"], 0, hidden)
        self.s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "1")
        self.window(proc)
        shown = self.pace("shown")
        self.assertGreaterEqual(shown["main"], shown["worker"] // 2, shown)
        self.assertGreater(shown["frames"], 0, shown)
        self.page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)

    def pace(self, name):
        mark = self.s.server.mark()
        self.page.command(do="pace", id=name, ticks=100)
        return self.s.server.wait_report(mark, lambda r: r.get("event") == "pace" and r.get("id") == name,
                                         "the page's pace " + name)


def kill_if_running(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def tray_icon(session, pid):
    """The program's small viewable window: its icon in the tray host."""
    for wid in session.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^" + APP_NAME + "$").split():
        info = window_info(session, wid)
        if 0 < info["width"] <= 64:
            return wid
    return None


if __name__ == "__main__":
    unittest.main()
