"""What the overlay lets into its view, what it hands to the browser, what it
grants, and how it recovers from a dead renderer. One program start."""
import os
import signal
import unittest

from harness import APP_NAME, Session, renderer_pids, start_on_driver_page, wait_until


class WebPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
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
        ]
        for url, handed in cases:
            with self.subTest(url=url):
                self.page.command(do="navigate", url=url)
                if handed:
                    self.wait_opened(url)
                else:
                    self.page.roundtrip()
        self.assertEqual(self.s.opened()[before:], [url for url, handed in cases if handed])
        # Every navigation was cancelled: the same page is still there.
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])

    def test_new_windows_never_open(self):
        mark = self.s.server.mark()
        own_page = self.s.server.origin + "overlay/driver.html?popup"
        for url in (own_page, "http://example.invalid/plain", "https://example.invalid/popup"):
            self.page.command(do="open", url=url)
        opened = self.wait_opened("https://example.invalid/popup")
        self.assertNotIn("http://example.invalid/plain", opened)
        self.assertNotIn(own_page, opened)
        self.page.roundtrip()
        self.assertEqual(self.s.server.since(mark, "load"), [])
        ids = self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^" + APP_NAME + "$").split()
        self.assertEqual(len(ids), 1)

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
        self.assertEqual(hello["version"], "1.4.1")
        self.assertIsNone(self.proc.poll())


if __name__ == "__main__":
    unittest.main()
