"""`make run` as a developer meets it: build progress, a development profile
apart from the player's own settings, a second run while one is running,
and Ctrl+C as a normal end. Headless (the script brings its own Xvfb)."""
import os
import signal
import subprocess
import tempfile
import threading
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROFILE = os.path.join(ROOT, "build", "linux", "dev-profile")
# The first build included, on a machine of two cores busy with the other
# groups: an upper bound, never a measured time (ctest allows the test 900 s).
WAIT = 780


class RunOverlay:
    """tools/run-overlay.sh in a session of its own, its output collected."""

    def __init__(self, home, jobs):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, JOBS=str(jobs))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            env.pop(name, None)
        self.process = subprocess.Popen([os.path.join(ROOT, "tools", "run-overlay.sh")], env=env,
                                        start_new_session=True, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.running = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            if line.startswith("overlay running"):
                self.running.set()
        self.running.set()

    def interrupt(self):
        """Ctrl+C in the terminal: SIGINT to the whole foreground group."""
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            return self.process.wait(60)
        except subprocess.TimeoutExpired:
            raise AssertionError("Ctrl+C did not end the run:\n" + "\n".join(self.lines)) from None

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(60)
        self.reader.join(60)
        self.process.stdout.close()


class RunOverlayTest(unittest.TestCase):
    def test_builds_visibly_runs_in_its_own_profile_and_ends_with_0_on_ctrl_c(self):
        with tempfile.TemporaryDirectory(prefix="overlay-run-home.") as home:
            first = RunOverlay(home, jobs=2)
            try:
                self.assertTrue(first.running.wait(WAIT))
                self.assertIsNone(first.process.poll(), "\n".join(first.lines))
                self.assertIn("building with 2 jobs", first.lines)
                progress = [line for line in first.lines if line.startswith("[") and "%]" in line]
                self.assertIn("Built target harrowmark-voice-overlay", progress[-1] if progress else "")

                second = RunOverlay(home, jobs=2)
                try:
                    self.assertEqual(second.process.wait(WAIT), 0)
                    second.running.wait(10)
                    self.assertTrue(any("already running" in line for line in second.lines), second.lines)
                finally:
                    second.close()

                self.assertEqual(first.interrupt(), 0, "\n".join(first.lines))
            finally:
                first.close()
            # The ending overlay saved its settings in the development profile,
            # and nothing in the player's own folders.
            self.assertTrue(os.path.isfile(os.path.join(PROFILE, "config", "Quarrystone", "overlay_settings.txt")))
            self.assertEqual(os.listdir(home), [])


if __name__ == "__main__":
    unittest.main()
