"""What a page could use to freeze, trap or fool the overlay: script dialogs
from documents that may not command the shell, leave-page prompts, messages
of a document that is being left, and the bridge of a page brought back."""
import os
import signal
import unittest

from harness import (WAIT, Page, Session, click_window, key, start_on_driver_page, wait_until)
from test_lifecycle import tray_icon

REPORT = 'fetch("/report", {method: "POST", body: JSON.stringify(%s)});'
# A frame of the other origin that asks for 100 of each dialog, one round
# every 20 ms, then says what the answers were.
DIALOGS = ("<script>let n = 0; const confirmed = new Set(), prompted = new Set();"
           "const timer = setInterval(() => {"
           "  alert('from a frame ' + n); confirmed.add(confirm('sure?')); prompted.add(prompt('name?', 'x'));"
           "  if (++n < 100) return;"
           "  clearInterval(timer);"
           "  " + REPORT % "{event: 'dialogs', href: location.href, n, confirmed: [...confirmed], prompted: [...prompted]}" +
           "}, 20);" + REPORT % "{event: 'frame', href: location.href}" + "</script>").encode()


def visible_windows(session, pid):
    return session.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), "").split()


class ScriptDialogs(unittest.TestCase):
    """Only the page itself may open a dialog; every other document's is
    answered as dismissed, without a window and without holding anything."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session(tray=True)
        cls.s.server.pages["/dialogs.html"] = DIALOGS
        cls.proc, cls.page, _ = start_on_driver_page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_a_frame_of_another_origin_gets_no_dialog_and_push_to_talk_goes_on(self):
        windows = visible_windows(self.s, self.proc.pid)
        mark = self.s.server.mark()
        frame = self.s.server.other_origin + "dialogs.html"
        self.page.command(do="frame", url=frame)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "frame" and r["href"] == frame, "the frame")
        # F8 (the default binding) pressed and released while the frame asks.
        for press in range(3):
            for held in (True, False):
                key(self.s, "keydown" if held else "keyup", "F8")
                wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) > 2 * press + (0 if held else 1),
                           what="shell/ptt %s, press %d" % (held, press))
                self.assertEqual(visible_windows(self.s, self.proc.pid), windows)
        answers = self.s.server.wait_report(mark, lambda r: r.get("event") == "dialogs", "the frame's answers")
        self.assertEqual((answers["n"], answers["confirmed"], answers["prompted"]), (100, [False], [None]))
        self.assertEqual([m["held"] for m in self.page.messages(mark, "shell/ptt")], [True, False] * 3)
        self.assertEqual(visible_windows(self.s, self.proc.pid), windows)

    def test_z_the_pages_own_dialog_shows_and_quit_from_the_tray_still_ends_the_run(self):
        self.page.post({"type": "shell/set-opacity", "value": 0.7})
        self.page.hello()  # the change has been handled
        windows = visible_windows(self.s, self.proc.pid)
        self.page.command(do="run", code="alert('from the page')")
        dialog = wait_until(lambda: set(visible_windows(self.s, self.proc.pid)) - set(windows),
                            what="the page's own dialog")
        self.assertEqual(len(dialog), 1)
        icon = wait_until(lambda: tray_icon(self.s, self.proc.pid), what="the icon docked in the tray")
        self.s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        # Up from the menu's start wraps to its last entry, Quit.
        key(self.s, "key", "Up")
        key(self.s, "key", "Return")
        self.assertEqual(self.proc.wait(WAIT), 0)
        self.assertEqual(self.s.settings().get("opacity"), "70")


class LeavePage(unittest.TestCase):
    """A page that asks to be kept through beforeunload is left without a
    question: the return to the page and the end of the run never wait."""

    def test_led_away_after_a_click_the_page_comes_back_and_quits(self):
        s = Session()
        self.addCleanup(s.close)
        proc, page, first = start_on_driver_page(s)
        page.command(do="run", code="addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay'; })")
        # A click on the page itself, so that the engine would ask.
        mark = s.server.mark()
        page.command(do="link", id="click", url="#clicked")
        s.server.wait_report(mark, lambda r: r.get("event") == "link", "the link")
        click_window(s, proc.pid)
        page.roundtrip()
        page.post({"type": "shell/set-opacity", "value": 0.6})
        page.hello()
        windows = visible_windows(s, proc.pid)

        mark = s.server.mark()
        page.command(do="navigate", url="about:blank")
        r = page.wait_load(mark, "the page back after it was led away")
        self.assertEqual((r["href"], r["bridge"]), (first["href"], True))
        page.wait_message(mark, "shell/hello")
        self.assertEqual(visible_windows(s, proc.pid), windows)
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(s.settings().get("opacity"), "60")


if __name__ == "__main__":
    unittest.main()
