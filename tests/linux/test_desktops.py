"""What the program says and does on desktops that lack something: no
display, a display nobody answers on, no notification area (tray)."""
import os
import subprocess
import unittest

from harness import PROGRAM, VERSION, WAIT, Page, Session, find_window, wait_until, window_states

NO_TRAY_NOTICE = "this desktop has no notification area (tray): the overlay is minimised to the taskbar"


class StartWithoutADisplay(unittest.TestCase):
    def test_says_what_is_missing_and_ends_with_1(self):
        cases = [
            ("no display", {}, "no display to show the overlay on: neither DISPLAY (X11) nor WAYLAND_DISPLAY"),
            ("dead display", {"DISPLAY": ":4097"}, 'cannot open the X11 display ":4097": no X server answers'),
        ]
        base = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LANG": "C.UTF-8"}
        for name, env, words in cases:
            with self.subTest(name):
                result = subprocess.run([PROGRAM], env=dict(base, **env), capture_output=True, text=True,
                                        timeout=WAIT)
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr)
                self.assertNotIn("Reinstalling", result.stderr)


class WithoutATray(unittest.TestCase):
    """A window manager but no tray host: hiding minimises to the taskbar."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session(window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def start(self, url=None):
        # The program picks its window system itself, as on a player's desktop.
        return self.s.start(url=url, extra_env={"QT_QPA_PLATFORM": ""})

    def test_minimise_goes_to_the_taskbar_and_says_so_once(self):
        mark = self.s.server.mark()
        proc = self.start()
        page = Page(self.s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        wid = wait_until(lambda: find_window(self.s, proc.pid), what="the overlay window")
        # A taskbar lists normal windows: not a utility (tool) window, not skipped.
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", window_states(self.s, wid))
        self.assertNotIn("_NET_WM_WINDOW_TYPE_UTILITY", self.s.x("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE"))

        for _ in range(2):
            page.post({"type": "shell/minimize"})
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in window_states(self.s, wid), what="the window minimised")
            # A second start brings it back, as the taskbar entry would.
            second = self.start(url=self.s.server.origin + "overlay/driver.html?second-start")
            self.assertEqual(second.wait(WAIT), 0)
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in window_states(self.s, wid), what="the window shown")

        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(proc.stderr.read().decode().count(NO_TRAY_NOTICE), 1)


class TrayWithoutAWindowManager(unittest.TestCase):
    """A tray but no window manager: the window is kept above by Qt's flag,
    as on desktops the program doesn't know (gamescope's among them)."""

    def test_the_window_shown_after_always_on_top_changes_keeps_its_marks(self):
        # Qt makes a new X window at the first show after "always on top"
        # changes: the gamescope mark and the desktop file's id must be on
        # the window shown then.
        s = Session(tray=True)
        self.addCleanup(s.close)
        mark = s.server.mark()
        proc = s.start()
        page = Page(s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        for topmost in (False, True):
            with self.subTest(topmost=topmost):
                page.post({"type": "shell/set-always-on-top", "value": topmost})
                page.roundtrip()
                page.post({"type": "shell/minimize"})
                wait_until(lambda: find_window(s, proc.pid) is None, what="the window hidden")
                second = s.start(url=s.server.origin + "overlay/driver.html?second-start")
                self.assertEqual(second.wait(WAIT), 0)
                wid = wait_until(lambda: find_window(s, proc.pid), what="the window shown")
                self.assertRegex(s.x("xprop", "-id", str(wid), "GAMESCOPE_EXTERNAL_OVERLAY"), r"\(CARDINAL\) = 1$")
                self.assertIn('= "harrowmark-voice-overlay"', s.x("xprop", "-id", str(wid), "_KDE_NET_WM_DESKTOP_FILE"))
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)


class StartAsRoot(unittest.TestCase):
    """Root's start ends before the web engine with words of ours: the
    engine's sandbox refuses root, and would end with the display's code."""

    @unittest.skipUnless(os.getuid() == 0, "needs root")
    def test_says_what_to_do_and_ends_with_its_own_code(self):
        s = Session()
        self.addCleanup(s.close)
        env = dict(s.env)
        env.pop("QTWEBENGINE_DISABLE_SANDBOX")
        result = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(result.returncode, 4)
        self.assertEqual(result.stderr.splitlines(), [
            "harrowmark-voice-overlay: the web engine's sandbox refuses to run as root: start the overlay as a "
            "normal user (for development only, QTWEBENGINE_DISABLE_SANDBOX=1 turns the sandbox off; make run "
            "does so)"])
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "res", "linux",
                               "harrowmark-voice-overlay.1")) as f:
            self.assertRegex(f.read(), r"\.B 4\n+Started as root")

    @unittest.skipUnless(os.getuid() == 0, "needs root")
    def test_no_sandbox_among_the_engines_switches_is_taken_like_the_command_line_one(self):
        # The engine honours the switch in its environment variable too: the
        # run goes ahead with the page, as with QTWEBENGINE_DISABLE_SANDBOX.
        s = Session()
        self.addCleanup(s.close)
        env = dict(s.env)
        env.pop("QTWEBENGINE_DISABLE_SANDBOX")
        env["QTWEBENGINE_CHROMIUM_FLAGS"] += " --no-sandbox"
        mark = s.server.mark()
        proc = subprocess.Popen([PROGRAM, "--url=" + s.server.origin + "overlay/"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        s.overlays.append(proc)
        page = Page(s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertNotIn(b"refuses to run as root", proc.stderr.read())


class WaylandWithoutXWayland(unittest.TestCase):
    """A Wayland compositor (weston, headless) and no X server: the overlay
    runs on Wayland and answers its page; push-to-talk says, once, that it
    is unavailable."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.socket = "wayland-overlay-test"
        cls.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + cls.socket, "--idle-time=0"],
            env=dict(cls.s.env, DISPLAY=""), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.s.procs.append(cls.weston)
        wait_until(lambda: os.path.exists(os.path.join(cls.s.env["XDG_RUNTIME_DIR"], cls.socket)),
                   what="the Wayland compositor")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_runs_on_wayland_and_answers_the_page(self):
        mark = self.s.server.mark()
        proc = self.s.start(extra_env={"QT_QPA_PLATFORM": "", "DISPLAY": "", "WAYLAND_DISPLAY": self.socket})
        page = Page(self.s)
        page.wait_load(mark)
        self.assertEqual(page.wait_message(mark, "shell/hello")["version"], VERSION)
        # Qt's Wayland platform, not a stand-in for it, is what shows the window.
        with open(f"/proc/{proc.pid}/maps") as maps:
            self.assertIn("libQt6WaylandClient", maps.read())
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(proc.stderr.read().decode().count("Push-to-talk through X11 is unavailable"), 1)


if __name__ == "__main__":
    unittest.main()
