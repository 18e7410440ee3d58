"""A message is judged by the document that posted it, not by what the
overlay shows or is loading when the message arrives. The Steam site's
pages may be shown but not command the shell; one of them, led back to the
page by itself or by the shell, sends messages while it goes. Serves https
on the Steam root's loopback address, so it runs in a network namespace of
its own."""
import os
import sys
import threading
import time
import unittest

from harness import Page, Session, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import https_server  # noqa: E402

STEAM_ADDRESS = "127.0.0.4"  # the test builds' Steam community root
# Posts a forged opacity change without a pause, from its load until it has
# been left for the page (the page commits in another renderer while this
# one still runs), and again as it goes.
STEAM_PAGE = """<script>
const bridge = window.chrome.webview;
const forge = () => {{ for (let i = 0; i < 20; i++) bridge.postMessage({{type: "shell/set-opacity", value: 0.45}}); }};
addEventListener("pagehide", forge);
setInterval(forge, 0);
setTimeout(() => {{ location.href = "{page}"; }}, 300);
</script>"""
# The same forgery, but the page asks for an address the engine refuses
# without leaving the page (about:srcdoc at the top): the shell then loads
# the overlay's page itself, and this document runs on until that load
# commits (the engine ignores its own navigations meanwhile). It asks its
# server for /tick as it goes, for the test to see.
STEAM_PAGE_LEFT_BY_THE_SHELL = b"""<script>
const bridge = window.chrome.webview;
setInterval(() => { for (let i = 0; i < 20; i++) bridge.postMessage({type: "shell/set-opacity", value: 0.45}); }, 0);
setInterval(() => fetch("/tick").catch(() => {}), 100);
setTimeout(() => { location.href = "about:srcdoc"; }, 300);
</script>"""


class MessageSender(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.addCleanup(self.s.close)
        certs = os.path.join(self.s.dir, "certs")
        https_server.make_certificates(certs, [STEAM_ADDRESS])
        self.servers = https_server.Servers(certs)
        self.addCleanup(self.servers.close_all)
        self.servers.serve(STEAM_ADDRESS)
        self.page_url = self.s.server.origin + "overlay/"
        self.page = Page(self.s)

    def serve_steam_page(self, body):
        self.servers.routes[STEAM_ADDRESS]["/steam.html"] = https_server.Reply(
            body=body, headers=[("Content-Type", "text/html")])

    def start_on_the_page(self):
        # The run's own authority is not one the engine knows.
        flags = self.s.env["QTWEBENGINE_CHROMIUM_FLAGS"] + " --ignore-certificate-errors"
        mark = self.s.server.mark()
        proc = self.s.start(url=self.page_url, extra_env={"QTWEBENGINE_CHROMIUM_FLAGS": flags})
        self.page.wait_load(mark)
        self.page.wait_message(mark, "shell/hello")
        return proc

    def expect_opacity_untouched_and_quit(self, proc):
        self.assertEqual(self.page.hello()["opacity"], 1.0)
        self.page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(30), 0)
        self.assertIn(self.s.settings().get("opacity"), (None, "100"))

    def test_a_document_that_may_not_command_is_refused_while_it_is_left(self):
        self.serve_steam_page(STEAM_PAGE.format(page=self.page_url).encode())
        for trial in range(5):
            with self.subTest(trial=trial):
                proc = self.start_on_the_page()
                mark = self.s.server.mark()
                self.page.command(do="navigate", url="https://%s/steam.html" % STEAM_ADDRESS)
                self.page.wait_load(mark, "the page again after the Steam page")
                time.sleep(1)  # room for whatever the Steam page sent on its way out
                self.expect_opacity_untouched_and_quit(proc)
        self.assertIn((STEAM_ADDRESS, "/steam.html"), self.servers.requests)

    def test_a_document_that_may_not_command_is_refused_while_the_shell_loads_the_page(self):
        # The page's answer waits until the Steam page has been seen running
        # after the shell asked for it: a wide window in which the overlay
        # is loading a trusted address while the Steam page still posts.
        # (Qt 6.4 reports the new address as the page's only once it
        # commits; an engine that shows it from the load's start opens the
        # same window to a rule that goes by what the page shows.)
        self.serve_steam_page(STEAM_PAGE_LEFT_BY_THE_SHELL)
        proc = self.start_on_the_page()
        held = threading.Event()
        self.addCleanup(held.set)
        self.s.server.holds["/overlay/"] = held
        asked = len(self.s.server.requests)
        mark = self.s.server.mark()
        self.page.command(do="navigate", url="https://%s/steam.html" % STEAM_ADDRESS)
        wait_until(lambda: "/overlay/" in self.s.server.requests[asked:], what="the shell's own load of the page")
        ticks = lambda: self.servers.requests.count((STEAM_ADDRESS, "/tick"))  # noqa: E731
        since = ticks()
        wait_until(lambda: ticks() >= since + 5, what="the Steam page still running while the page loads")
        held.set()
        self.page.wait_load(mark, "the page again after the Steam page")
        self.expect_opacity_untouched_and_quit(proc)


if __name__ == "__main__":
    unittest.main()
