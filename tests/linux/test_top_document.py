"""The overlay's top document rests only on a trusted page or on the error
page, whatever leads it away, and comes back after its renderer is lost."""
import os
import signal
import subprocess
import time
import unittest

from harness import (PageServer, Page, Session, capture, click_window, free_port, renderer_pids,
                     start_on_driver_page, wait_until)

ERROR_PAGE_COLOUR = "#12100E"  # the error page's background
SETTLE = 2.5  # seconds: longer than a trusted page must show to count as settled
REPORT = ('<script>fetch("/report", {method: "POST", body: JSON.stringify('
          '{event: "frame", href: location.href})});</script>')
# A frame that says it is there once its first frames are drawn, and says
# when a press reached it: a click the engine hands to the page around the
# frame instead changes nothing, and is made again.
DRAWN_REPORT = ('<script>requestAnimationFrame(() => requestAnimationFrame(() => fetch("/report", '
                '{method: "POST", body: JSON.stringify({event: "frame", href: location.href})})));'
                'addEventListener("pointerdown", () => navigator.sendBeacon("/report", '
                'JSON.stringify({event: "pressed", href: location.href})));</script>')
# Documents of the test server, shown in frames of the other origin.
FRAMES = {
    "/top-link.html": ('<a href="about:blank" target="_top" style="position:fixed;left:0;top:0;'
                       'width:100%;height:100%">away</a>' + DRAWN_REPORT).encode(),
    "/top-script.html": b'<script>top.location.href = "about:blank";</script>',
}


def pixel(session, pid):
    """The colour of the window's own pixel (8, 8), as #RRGGBB."""
    path = os.path.join(session.dir, "window.xwd")
    if not capture(session, pid, path):
        return None
    r = subprocess.run(["convert", path, "-crop", "1x1+8+8", "-depth", "8", "txt:-"],
                       capture_output=True, text=True, timeout=10)
    words = [w for w in r.stdout.split() if w.startswith("#") and len(w) == 7]
    return words[0].upper() if words else None


def wait_error_page(session, pid):
    wait_until(lambda: pixel(session, pid) == ERROR_PAGE_COLOUR, what="the error page")


def kill_renderers(pid, old=()):
    """Kills the program's renderers once one other than `old` runs; returns
    the ones killed."""
    victims = wait_until(lambda: [p for p in renderer_pids(pid) if p not in old], what="a new renderer")
    for victim in victims:
        try:
            os.kill(victim, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return victims


class TopDocument(unittest.TestCase):
    """Every way a page or its frames take the top document elsewhere ends
    with the trusted page, bridge and all, back in the overlay."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.s.server.pages.update(FRAMES)
        cls.proc, cls.page, first = start_on_driver_page(cls.s)
        cls.page_url = first["href"]

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def expect_trusted_page_again(self, mark, what):
        r = self.page.wait_load(mark, "the trusted page back after " + what)
        self.assertEqual((r["href"], r["bridge"]), (self.page_url, True))
        self.page.wait_message(mark, "shell/hello")

    def click_until_the_frame_has_it(self, mark, frame):
        """Clicks the window until the frame reports the press: a click the
        engine hands to the page around the frame changes nothing."""
        pressed = lambda: self.s.server.since(mark, "pressed") or self.s.server.since(mark, "load")  # noqa: E731
        for _ in range(10):
            click_window(self.s, self.proc.pid)
            try:
                wait_until(pressed, 2, "the press in " + frame)
                return
            except AssertionError:
                pass
        self.fail("no click reached " + frame)

    def test_clicked_top_link_in_a_frame_of_another_origin_returns_every_time(self):
        other = self.s.server.other_origin
        for trial in range(20):
            with self.subTest(trial=trial):
                time.sleep(SETTLE)
                mark = self.s.server.mark()
                self.page.command(do="frame", cover=True, url=other + "top-link.html")
                self.s.server.wait_report(mark, lambda r: r.get("event") == "frame", "the frame")
                self.click_until_the_frame_has_it(mark, other + "top-link.html")
                self.expect_trusted_page_again(mark, "a clicked target=_top link, trial %d" % trial)
        self.assertEqual(self.s.opened(), [])

    def test_navigations_the_engine_reports_only_afterwards(self):
        other = self.s.server.other_origin
        cases = [  # (what, command to the page, the frame's document that must load before a click)
            ("about:blank set by the page's script", {"do": "navigate", "url": "about:blank"}, None),
            ("about:srcdoc", {"do": "navigate", "url": "about:srcdoc"}, None),
            ("a trusted address longer than the engine takes",
             {"do": "run", "code": "location.href = location.origin + '/overlay/?' + 'a'.repeat(3 * 1024 * 1024)"},
             None),
            ("a sandboxed frame allowed to navigate the top",
             {"do": "frame", "sandbox": "allow-scripts allow-top-navigation", "url": other + "top-script.html"},
             None),
            ("a clicked target=_top link in a frame of another origin",
             {"do": "frame", "cover": True, "url": other + "top-link.html"}, other + "top-link.html"),
        ]
        for what, command, clicked_frame in cases:
            with self.subTest(what):
                # Room for the page to settle, so that each case is a first
                # return rather than a page that leads away at once.
                time.sleep(SETTLE)
                mark = self.s.server.mark()
                self.page.command(**command)
                if clicked_frame:
                    self.s.server.wait_report(mark, lambda r: r.get("event") == "frame" and r["href"] == clicked_frame,
                                              "the frame")
                    self.click_until_the_frame_has_it(mark, clicked_frame)
                self.expect_trusted_page_again(mark, what)
        self.assertEqual(self.s.opened(), [])
        self.assertIsNone(self.proc.poll())


class PageThatLeadsAway(unittest.TestCase):
    """A page address that itself ends untrusted at once brings up the error
    page after a few tries instead of loading for ever."""

    def test_ends_on_the_error_page_without_a_loop(self):
        s = Session()
        self.addCleanup(s.close)
        s.server.pages["/away.html"] = b'<body style="background:#fff"><script>location.href = "about:blank";</script>'
        proc = s.start(url=s.server.origin + "away.html")
        wait_error_page(s, proc.pid)
        loads = lambda: len([p for p in s.server.requests if p == "/away.html"])  # noqa: E731
        tries = loads()
        time.sleep(2)  # room for a loop to show
        self.assertEqual(loads(), tries)
        self.assertLessEqual(tries, 3)
        self.assertEqual(pixel(s, proc.pid), ERROR_PAGE_COLOUR)
        self.assertIsNone(proc.poll())


    def test_a_page_that_has_shown_long_enough_is_settled_though_its_load_never_ended(self):
        # Its image never comes, so the engine never reports the page
        # loaded (as when a return replaced a load still running); it leads
        # away only after it has shown for longer than a page must to settle.
        s = Session()
        self.addCleanup(s.close)
        s.server.pages["/late-away.html"] = (b'<body style="background:#fff"><img src="/never">'
                                             b'<script>setTimeout(() => { location.href = "about:blank"; }, 2500);'
                                             b'</script>')
        s.server.delays["/never"] = 120
        proc = s.start(url=s.server.origin + "late-away.html")
        loads = lambda: len([p for p in s.server.requests if p == "/late-away.html"])  # noqa: E731
        # Each way out is a first one: the page comes back every time.
        wait_until(lambda: loads() >= 5, 60, "the page back for the fourth time")
        self.assertNotEqual(pixel(s, proc.pid), ERROR_PAGE_COLOUR)
        self.assertIsNone(proc.poll())


class RendererLoss(unittest.TestCase):
    """After any renderer loss the overlay ends on the trusted page with its
    bridge, or on the error page while the server can't be reached."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.proc, cls.page, first = start_on_driver_page(cls.s)
        cls.page_url = first["href"]

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def expect_trusted_page_again(self, mark, what):
        """The newest load since mark that the shell greeted: a renderer may
        have reported its page just before it was killed."""
        def greeted():
            loads = self.s.server.since(mark, "load")
            if not loads:
                return None
            self.page.load = loads[-1]["load"]
            return loads[-1] if self.page.messages(mark, "shell/hello") else None
        r = wait_until(greeted, what="the trusted page back after " + what)
        self.assertEqual((r["href"], r["bridge"]), (self.page_url, True))
        self.assertIsNone(self.proc.poll())

    def test_lost_while_a_slow_trusted_navigation_is_pending(self):
        slow = "/overlay/driver.html?slow"
        self.s.server.delays[slow] = 4
        mark = self.s.server.mark()
        self.page.command(do="navigate", url=self.s.server.origin + slow[1:])
        wait_until(lambda: slow in self.s.server.requests, what="the slow navigation")
        kill_renderers(self.proc.pid)
        self.expect_trusted_page_again(mark, "a renderer lost during a slow navigation")
        time.sleep(self.s.server.delays[slow] + 1)  # the slow answer has come and gone
        self.assertIsNotNone(self.page.hello())

    def test_lost_again_and_again_while_the_page_reloads(self):
        killed = []
        for _ in range(5):
            killed += kill_renderers(self.proc.pid, killed)
        mark = self.s.server.mark()
        self.expect_trusted_page_again(mark, "renderers lost one after the other")


class RendererLossOnTheErrorPage(unittest.TestCase):
    """A renderer lost while the error page shows brings the error page back
    while the server is away, and the trusted page once it answers."""

    def test_error_page_then_the_trusted_page(self):
        s = Session()
        self.addCleanup(s.close)
        port = free_port()
        page_url = "http://127.0.0.1:%d/overlay/" % port
        proc = s.start(url=page_url)
        wait_error_page(s, proc.pid)

        killed = kill_renderers(proc.pid)
        wait_until(lambda: [p for p in renderer_pids(proc.pid) if p not in killed], what="a new renderer")
        wait_error_page(s, proc.pid)

        server = PageServer(port)
        self.addCleanup(server.close)
        mark = server.mark()
        kill_renderers(proc.pid, killed)
        page = Page(s)
        page.server = server
        r = page.wait_load(mark, "the trusted page once the server answers")
        self.assertEqual((r["href"], r["bridge"]), (page_url, True))
        page.wait_message(mark, "shell/hello")
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()
