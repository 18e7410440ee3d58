"""What a page author sees on standard error in a development run: a --url
that is refused or mistyped is said once, with the forms the override
accepts; an accepted override whose page fails to load is said once, with
the address and the engine's error. A run with nothing wrong says nothing.
One display; each case starts the program and ends it the orderly way."""
import http.server
import os
import signal
import ssl
import threading
import unittest

from harness import WAIT, Page, Session, find_window, free_port, wait_until
from https_server import make_certificates  # tests/common, on the path through harness

PREFIX = "harrowmark-voice-overlay: "
ACCEPTED = "Accepted: http:// or https://, then 127.0.0.1 or localhost"


class Run:
    """One start of the program, its standard error read as it comes."""

    def __init__(self, session, args):
        self.session = session
        self.proc = session.start(args=args)
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for raw in self.proc.stderr:
            self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def said(self):
        return [line[len(PREFIX):] for line in list(self.lines) if line.startswith(PREFIX)]

    def end(self):
        """Waits for the window, ends the run by SIGTERM and returns all the
        program said."""
        wait_until(lambda: find_window(self.session, self.proc.pid), what="the overlay window")
        self.proc.send_signal(signal.SIGTERM)
        self.assert_ended()
        return self.said()

    def assert_ended(self):
        if self.proc.wait(WAIT) != 0:
            raise AssertionError("the run ended with %d; it said %r" % (self.proc.returncode, self.lines))
        self.reader.join(WAIT)


class DevelopmentRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_a_refused_value_is_said_once_with_the_accepted_forms(self):
        for value in ["LOCALHOST", "HTTP://127.0.0.1/", "127.1", "[::1]", "http://[::1]/", "file:///tmp/page.html",
                      "http://localhost.example/", '"http://127.0.0.1/"']:
            with self.subTest(value=value):
                said = Run(self.s, ["--url=" + value]).end()
                self.assertEqual(len(said), 1, said)
                self.assertTrue(said[0].startswith("--url=%s refused; the community's page is shown instead." % value),
                                said)
                self.assertIn(ACCEPTED, said[0])

    def test_a_blank_in_place_of_or_after_the_equals_sign_is_said(self):
        address = self.s.server.origin + "overlay/"
        cases = [
            (["--url", address], ['"--url" without "=" is not read']),
            (["--url"], ['"--url" without "=" is not read']),
            (["--url=", address], ['--url= refused (no address after "=")']),
        ]
        for args, starts in cases:
            with self.subTest(args=args):
                said = Run(self.s, args).end()
                self.assertEqual([line[:len(start)] for line, start in zip(said, starts)], starts, said)
                self.assertEqual(len(said), len(starts), said)

    def self_signed_server(self):
        """An https server on loopback whose certificate nobody vouches for,
        as a page author's own might be; returns its page address."""
        folder = os.path.join(self.s.dir, "certificates")
        make_certificates(folder, ["127.0.0.9"], untrusted=["127.0.0.1"])
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "untrusted.pem"), os.path.join(folder, "untrusted.key"))
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        self.addCleanup(httpd.server_close)
        self.addCleanup(httpd.shutdown)
        return "https://127.0.0.1:%d/overlay/" % httpd.server_address[1]

    def test_an_override_that_fails_to_load_is_said_once_with_the_engine_error(self):
        nobody = "http://127.0.0.1:%d/overlay/" % free_port()
        # The page server speaks http only: an https override can't load.
        plain_http = "https://127.0.0.1:%d/overlay/" % self.s.server.port
        for address, error in [(nobody, "ERR_CONNECTION_REFUSED"), (plain_http, "ERR_SSL_PROTOCOL_ERROR"),
                               (self.self_signed_server(), "ERR_CERT_AUTHORITY_INVALID")]:
            with self.subTest(address=address):
                run = Run(self.s, ["--url=" + address])
                wait_until(run.said, what="the failed load said")
                said = run.end()
                self.assertEqual(len(said), 1, said)
                self.assertTrue(said[0].startswith("the page %s did not load: " % address), said)
                self.assertIn(error, said[0])

    def test_a_good_override_says_nothing(self):
        mark = self.s.server.mark()
        run = Run(self.s, ["--url=" + self.s.server.origin + "overlay/"])
        page = Page(self.s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        self.assertEqual(run.end(), [])


if __name__ == "__main__":
    unittest.main()
