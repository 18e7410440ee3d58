"""A page whose renderer stops answering the player is brought back: a click
on it that its renderer leaves unanswered ends that renderer, and the page
returns with its bridge. A page that is only busy for a while is left alone,
and the shell's own push-to-talk, tray and Quit never wait for the page."""
import time
import unittest

from harness import WAIT, Session, click_window, find_window, key, renderer_pids, start_on_driver_page, wait_until
from test_lifecycle import tray_icon
from test_top_document import SETTLE

# The program's wait for the renderer's answer (webview/renderer_watch.h).
BOUND = 15.0
REPORT = 'fetch("/report", {method: "POST", body: JSON.stringify(%s)})'
# Each hang starts once the test has heard that it is about to.
LOOP_AFTER_LOAD = REPORT % "{event: 'hanging', how: 'page'}" + ".then(() => { for (;;) {} });"
LOOP_IN_PTT_LISTENER = (
    "window.chrome.webview.addEventListener('message', (e) => { if (e.data.type === 'shell/ptt') "
    + REPORT % "{event: 'hanging', how: 'listener'}" + ".then(() => { for (;;) {} }); });"
    + REPORT % "{event: 'armed'}" + ";")
LOOP_FRAME = ("<script>" + REPORT % "{event: 'hanging', how: 'frame', href: location.href}"
              + ".then(() => { for (;;) {} });</script>").encode()
BUSY_FOR_2_S = (REPORT % "{event: 'busy'}" + ".then(() => {"
                " const end = Date.now() + 2000; while (Date.now() < end) {}"
                + REPORT % "{event: 'busy-done'}" + "; });")


def press_f8(session, page, mark, presses):
    """Presses and releases F8 (the default binding) until the page has
    heard `presses` of each since mark."""
    for press in range(presses):
        for held in (True, False):
            key(session, "keydown" if held else "keyup", "F8")
            wait_until(lambda: len(page.messages(mark, "shell/ptt")) > 2 * press + (0 if held else 1),
                       what="shell/ptt %s, press %d" % (held, press))
    return [m["held"] for m in page.messages(mark, "shell/ptt")]


class HungPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.s.server.pages["/overlay/loop-frame.html"] = LOOP_FRAME
        cls.proc, cls.page, cls.first = start_on_driver_page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_each_hung_page_clicked_comes_back_with_its_bridge(self):
        frame = self.s.server.origin + "overlay/loop-frame.html"  # same site: the page's own renderer
        cases = [  # (how, what the page is asked to do, F8 sets the hang off)
            ("page", {"do": "run", "code": LOOP_AFTER_LOAD}, False),
            ("listener", {"do": "run", "code": LOOP_IN_PTT_LISTENER}, True),
            ("frame", {"do": "frame", "url": frame}, False),
        ]
        for how, command, by_f8 in cases:
            with self.subTest(how=how):
                time.sleep(SETTLE)  # each loss a first one: the page comes back at once
                mark = self.s.server.mark()
                self.page.command(**command)
                if by_f8:
                    self.s.server.wait_report(mark, lambda r: r.get("event") == "armed", "the listener added")
                    key(self.s, "keydown", "F8")
                    key(self.s, "keyup", "F8")
                self.s.server.wait_report(mark, lambda r: r.get("event") == "hanging" and r["how"] == how,
                                          "the %s about to hang" % how)
                hung = renderer_pids(self.proc.pid)
                click_window(self.s, self.proc.pid)
                back = self.s.server.wait_report(mark, lambda r: r.get("event") == "load",
                                                 "the page back after the %s hung" % how, timeout=WAIT + BOUND)
                self.page.load = back["load"]
                self.assertEqual((back["href"], back["bridge"]), (self.first["href"], True))
                self.page.wait_message(mark, "shell/hello")
                self.assertFalse(set(renderer_pids(self.proc.pid)) & set(hung), "the hung renderer ended")
                # The shell's push-to-talk reaches the page that came back.
                self.assertEqual(press_f8(self.s, self.page, self.s.server.mark(), 1), [True, False])
        self.assertIsNone(self.proc.poll())

    def test_a_page_busy_for_2_s_when_clicked_is_left_alone(self):
        time.sleep(SETTLE)
        load = self.page.load
        renderers = renderer_pids(self.proc.pid)
        mark = self.s.server.mark()
        self.page.command(do="run", code=BUSY_FOR_2_S)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "busy", "the page about to be busy")
        click_window(self.s, self.proc.pid)
        clicked = time.monotonic()
        self.s.server.wait_report(mark, lambda r: r.get("event") == "busy-done", "the page done")
        # Past the program's wait (and then some), nothing has been ended
        # or loaded again: the same page still answers.
        time.sleep(max(0.0, clicked + BOUND + 3 - time.monotonic()))
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])
        self.assertEqual(self.page.load, load)
        self.assertEqual(renderer_pids(self.proc.pid), renderers)


class ShellWhilePageHangs(unittest.TestCase):
    """While the page hangs, untouched, the tray hides and shows the window
    and its Quit ends the run with the settings saved."""

    def test_tray_and_quit_work_while_the_page_hangs(self):
        s = Session(tray=True)
        self.addCleanup(s.close)
        proc, page, _ = start_on_driver_page(s)
        page.post({"type": "shell/set-opacity", "value": 0.8})
        page.hello()  # the change has been handled
        mark = s.server.mark()
        page.command(do="run", code=LOOP_AFTER_LOAD)
        s.server.wait_report(mark, lambda r: r.get("event") == "hanging", "the page about to hang")
        key(s, "keydown", "F8")
        key(s, "keyup", "F8")
        icon = wait_until(lambda: tray_icon(s, proc.pid), what="the icon docked in the tray")
        for visible in (False, True):
            s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "1")
            wait_until(lambda: find_window(s, proc.pid, visible=visible),
                       what="the window %s" % ("shown" if visible else "hidden"))
        s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        # Up from the menu's start wraps to its last entry, Quit.
        key(s, "key", "Up")
        key(s, "key", "Return")
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(s.settings().get("opacity"), "80")


if __name__ == "__main__":
    unittest.main()
