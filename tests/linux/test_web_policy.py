"""What the overlay lets into its view, what it hands to the browser, what it
grants, and how it recovers from a dead renderer. One program start."""
import os
import signal
import time
import unittest
import urllib.parse

from harness import APP_NAME, VERSION, Session, click_window, renderer_pids, start_on_driver_page, wait_until


class WebPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        # A frame of the other origin with one link over all of it.
        cls.s.server.pages["/launch.html"] = (
            b'<a id="a" style="position:fixed;left:0;top:0;width:100%;height:100%">launch</a><script>'
            b'a.href = decodeURIComponent(location.search.slice(1));'
            b'fetch("/report", {method: "POST", body: JSON.stringify({event: "frame", href: location.href})});'
            b'</script>')
        cls.proc, cls.page, _ = start_on_driver_page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def wait_opened(self, url):
        wait_until(lambda: url in self.s.opened(), what=url + " handed to the browser")
        return self.s.opened()

    def test_links_stay_go_to_the_browser_or_die(self):
        trusted = self.s.server.origin + "overlay/driver.html?second"
        mark = self.s.server.mark()
        self.page.command(do="navigate", url=trusted)
        self.page.wait_load(mark, "the trusted page", href_prefix=trusted)

        mark = self.s.server.mark()
        before = len(self.s.opened())
        cases = [  # (address, handed to the browser)
            ("mailto:someone@example.invalid", False),
            ("https://example.invalid/a?b=1", True),
            ("irc://example.invalid/channel", False),
            (self.s.server.other_origin + "overlay/driver.html", True),  # http, another origin
            ('https://example.invalid/?q="a b"', 'https://example.invalid/?q=%22a%20b%22'),  # one argument
        ]
        for url, handed in cases:
            with self.subTest(url=url):
                self.page.command(do="navigate", url=url)
                if handed:
                    self.wait_opened(url if handed is True else handed)
                else:
                    self.page.roundtrip()
        self.assertEqual(self.s.opened()[before:], [url if handed is True else handed for url, handed in cases if handed])
        # Every navigation was cancelled: the same page is still there.
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])

    def click_link(self, **link):
        """Puts a link over the whole page and clicks it, as the user would."""
        mark = self.s.server.mark()
        token = "%x" % time.monotonic_ns()
        self.page.command(do="link", id=token, **link)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "link" and r.get("id") == token, "the link")
        click_window(self.s, self.proc.pid)

    def test_new_windows_never_open_only_the_users_reach_the_browser(self):
        mark = self.s.server.mark()
        before = len(self.s.opened())
        own_page = self.s.server.origin + "overlay/driver.html?popup"
        # Opened by script without any user action: nothing, not even https.
        for url in (own_page, "http://example.invalid/plain", "https://example.invalid/unasked"):
            self.page.command(do="open", url=url)
        self.page.roundtrip()
        cases = [  # (the clicked link, handed to the browser)
            ({"url": "https://example.invalid/tab", "target": "_blank"}, "https://example.invalid/tab"),
            ({"url": "http://example.invalid/plain-tab", "target": "_blank"}, None),
            ({"url": "#", "open": "https://example.invalid/opened-on-click"}, "https://example.invalid/opened-on-click"),
        ]
        for link, handed in cases:
            with self.subTest(link=link):
                self.click_link(**link)
                if handed:
                    self.wait_opened(handed)
                else:
                    self.page.roundtrip()
        self.assertEqual(self.s.opened()[before:], [handed for _, handed in cases if handed])
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])
        ids = self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^" + APP_NAME + "$").split()
        self.assertEqual(len(ids), 1)

    def test_a_click_lets_one_window_open_through(self):
        # The click's user activation goes with the first window.open; one
        # soon after a short await still has it, one long after has not.
        before = len(self.s.opened())
        cases = [
            ('window.open("https://example.invalid/first"); window.open("https://example.invalid/second");',
             "https://example.invalid/first"),
            ('await new Promise((r) => setTimeout(r, 50)); window.open("https://example.invalid/after-await");',
             "https://example.invalid/after-await"),
        ]
        for code, handed in cases:
            with self.subTest(code=code):
                self.click_link(url="#", onclick=code)
                self.wait_opened(handed)
        # An await that outlasts the activation (about 5 s in this engine):
        # dropped without a word. The next click's window is the barrier.
        mark = self.s.server.mark()
        self.click_link(url="#", onclick='await new Promise((r) => setTimeout(r, 6000));'
                                         'window.open("https://example.invalid/too-late"); report({event: "tried"});')
        self.s.server.wait_report(mark, lambda r: r.get("event") == "tried", "the late window.open")
        self.click_link(url="https://example.invalid/barrier", target="_blank")
        self.wait_opened("https://example.invalid/barrier")
        self.assertEqual(self.s.opened()[before:], [handed for _, handed in cases] + ["https://example.invalid/barrier"])

    def test_no_frame_launches_another_scheme(self):
        mark = self.s.server.mark()
        before = len(self.s.opened())
        other = self.s.server.other_origin
        for target in ("irc://example.invalid/channel", "mailto:someone@example.invalid",
                       "x-unknown-scheme:anything", "ssh://example.invalid/"):
            with self.subTest(target=target):
                frame = other + "launch.html?" + urllib.parse.quote(target, safe="")
                seen = self.s.server.mark()
                self.page.command(do="frame", cover=True, url=frame)
                self.s.server.wait_report(seen, lambda r: r.get("event") == "frame" and r["href"] == frame, "the frame")
                click_window(self.s, self.proc.pid)  # the frame's link, which navigates the frame itself
        self.click_link(url="mailto:someone@example.invalid")  # the page's own, at the top
        self.page.roundtrip()
        # Whatever was launched by now is on record before the browser's address.
        time.sleep(1)
        self.click_link(url="https://example.invalid/after-the-frames", target="_blank")
        self.wait_opened("https://example.invalid/after-the-frames")
        self.assertEqual(self.s.opened()[before:], ["https://example.invalid/after-the-frames"])
        self.assertEqual(self.s.server.since(mark, "load"), [])

    def test_only_the_microphone_is_granted(self):
        cases = [  # (constraints, granted)
            ({"audio": True}, True),
            ({"video": True}, False),
            ({"audio": True, "video": True}, False),
            ({"audio": True}, True),  # asked again: answered again
        ]
        for number, (constraints, granted) in enumerate(cases):
            with self.subTest(constraints=constraints):
                mark = self.s.server.mark()
                self.page.command(do="media", id=number, constraints=constraints)
                r = self.s.server.wait_report(mark, lambda r: r.get("event") == "media" and r["id"] == number,
                                              "the answer to getUserMedia")
                self.assertEqual(r["ok"], granted, r.get("error"))
                if not granted:
                    self.assertEqual(r["error"], "NotAllowedError")

    def test_killed_renderer_brings_a_fresh_page(self):
        victims = wait_until(lambda: renderer_pids(self.proc.pid), what="a renderer process")
        old_load = self.page.load
        mark = self.s.server.mark()
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.page.wait_load(mark, "the reloaded page")
        self.assertNotEqual(self.page.load, old_load)
        hello = self.page.wait_message(mark, "shell/hello")
        self.assertEqual(hello["version"], VERSION)
        self.assertIsNone(self.proc.poll())


if __name__ == "__main__":
    unittest.main()
