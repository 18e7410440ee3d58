"""The ends of a run that don't come through the window: the display going
away right after a change, and a settings folder the disk won't write to,
for a while or for good. Each test has a display and a scratch home of its
own: one of them kills its X server."""
import os
import signal
import subprocess
import time
import unittest

from harness import WAIT, Page, Session, find_window, start_on_driver_page, wait_until, wait_until_still

# The exit codes the man page documents.
EXIT_DISPLAY_LOST = 2

NOT_SAVED = b"the settings could not be saved"

# Runs the program in a mount namespace of its own where its settings folder
# is a read-only bind of itself (root, as in CI): the disk refuses every
# save there, and a remount inside that namespace ends the fault.
READ_ONLY_FOLDER = ('mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"')


class RunEnds(unittest.TestCase):
    def setUp(self):
        self.s = Session(tray=True)
        self.addCleanup(self.s.close)

    def change(self, page, opacity):
        """A change the shell has taken (its hello tells), not yet waited for
        on disk."""
        page.post({"type": "shell/set-opacity", "value": opacity})
        page.post({"type": "shell/set-mode", "mode": "open"})
        wait_until(lambda: page.hello()["opacity"] == opacity, what="the shell to take the change")

    def start_with_read_only_settings(self):
        folder = os.path.join(self.s.config, "Quarrystone")
        os.makedirs(folder, exist_ok=True)
        with open(self.s.settings_path, "w") as f:
            f.write("opacity=50\n")
        args = ["unshare", "--mount", "--propagation", "private", "sh", "-c", READ_ONLY_FOLDER, folder,
                os.environ["OVERLAY_PROGRAM"], "--url=" + self.s.server.origin + "overlay/"]
        mark = self.s.server.mark()
        proc = subprocess.Popen(args, env=self.s.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.s.overlays.append(proc)
        page = Page(self.s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        return proc, page, folder

    def test_the_display_killed_right_after_a_change(self):
        proc, page, _ = start_on_driver_page(self.s)
        wait_until(lambda: find_window(self.s, proc.pid), what="the overlay window")
        self.change(page, 0.6)
        xvfb = self.s.procs[0]
        xvfb.send_signal(signal.SIGKILL)
        self.assertEqual(proc.wait(WAIT), EXIT_DISPLAY_LOST)
        settings = self.s.settings()
        self.assertEqual((settings.get("opacity"), settings.get("mode")), ("60", "open"))
        self.assertIn("win_x", settings)  # the final save, with the window's place

    def test_a_move_right_before_the_display_is_killed_is_in_the_final_save(self):
        proc, page, _ = start_on_driver_page(self.s)
        wid = wait_until(lambda: find_window(self.s, proc.pid), what="the overlay window")
        self.change(page, 0.6)
        before = wait_until(lambda: self.s.settings().get("opacity") == "60" and self.s.settings(),
                            what="the change on disk")
        # Moves closer together than the time a window must stand still
        # before its place is saved: only the end's own save can hold one.
        places = [(200 + 40 * i, 150 + 20 * i) for i in range(8)]
        for x, y in places:
            self.s.x("xdotool", "windowmove", str(wid), str(x), str(y))
            time.sleep(0.1)
        self.s.procs[0].send_signal(signal.SIGKILL)
        self.assertEqual(proc.wait(WAIT), EXIT_DISPLAY_LOST)
        settings = self.s.settings()
        self.assertEqual(settings.get("opacity"), "60")
        # One of the places moved to (the last the program had heard of when
        # the display went), not the one saved with the change.
        self.assertIn((int(settings["win_x"]), int(settings["win_y"])), places,
                      "saved before the loss: %s" % ((before["win_x"], before["win_y"]),))

    def test_a_folder_that_becomes_writable_gets_the_newest_change(self):
        proc, page, folder = self.start_with_read_only_settings()
        self.change(page, 0.6)
        # The writer has had its go (it gathers for a fraction of a second)
        # and left the old file.
        self.assertEqual(wait_until_still(self.s.settings), {"opacity": "50"})
        subprocess.run(["nsenter", "--target", str(proc.pid), "--mount", "mount", "-o", "remount,bind,rw", folder],
                       check=True, timeout=30)
        # No later change and no end of the run: the writer's retry does it.
        wait_until(lambda: self.s.settings().get("opacity") == "60", what="the retried save")
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertNotIn(NOT_SAVED, proc.stderr.read())

    def test_a_folder_that_stays_read_only_is_said_once_at_the_end(self):
        proc, page, _ = self.start_with_read_only_settings()
        self.change(page, 0.6)
        self.change(page, 0.7)
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(proc.stderr.read().count(NOT_SAVED), 1)
        self.assertEqual(self.s.settings(), {"opacity": "50"})


if __name__ == "__main__":
    unittest.main()
