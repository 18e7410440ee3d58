"""A message is judged by the document that posted it, not by what the
overlay shows when the message arrives. The Steam site's pages may be shown
but not command the shell; one of them, led back to the page, sends
messages while it goes. Serves https on the Steam root's loopback address,
so it runs in a network namespace of its own."""
import os
import sys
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


class MessageSender(unittest.TestCase):
    def test_a_document_that_may_not_command_is_refused_while_it_is_left(self):
        s = Session()
        self.addCleanup(s.close)
        certs = os.path.join(s.dir, "certs")
        https_server.make_certificates(certs, [STEAM_ADDRESS])
        servers = https_server.Servers(certs)
        self.addCleanup(servers.close_all)
        servers.serve(STEAM_ADDRESS)
        page_url = s.server.origin + "overlay/"
        servers.routes[STEAM_ADDRESS]["/steam.html"] = https_server.Reply(
            body=STEAM_PAGE.format(page=page_url).encode(), headers=[("Content-Type", "text/html")])
        # The run's own authority is not one the engine knows.
        flags = s.env["QTWEBENGINE_CHROMIUM_FLAGS"] + " --ignore-certificate-errors"
        page = Page(s)
        for trial in range(5):
            with self.subTest(trial=trial):
                mark = s.server.mark()
                proc = s.start(url=page_url, extra_env={"QTWEBENGINE_CHROMIUM_FLAGS": flags})
                page.wait_load(mark)
                page.wait_message(mark, "shell/hello")
                mark = s.server.mark()
                page.command(do="navigate", url="https://%s/steam.html" % STEAM_ADDRESS)
                page.wait_load(mark, "the page again after the Steam page")
                time.sleep(1)  # room for whatever the Steam page sent on its way out
                self.assertEqual(page.hello()["opacity"], 1.0)
                page.post({"type": "shell/quit"})
                self.assertEqual(proc.wait(30), 0)
                self.assertIn(s.settings().get("opacity"), (None, "100"))
        self.assertIn((STEAM_ADDRESS, "/steam.html"), servers.requests)


if __name__ == "__main__":
    unittest.main()
