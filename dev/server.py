#!/usr/bin/env python3
"""Serves the development page on the loopback interface.

    python3 dev/server.py [PORT]

Without PORT (or with 0) a free port is taken. The first line on standard
output is the page's address, e.g. http://127.0.0.1:8123/overlay/, which is
what the overlay's --url= accepts.
"""
import functools
import http.server
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        # Page authors edit and reload: never let the web view keep a stale copy.
        self.send_header("Cache-Control", "no-store")
        # The page must work without anything from outside this server.
        self.send_header("Content-Security-Policy",
                         "default-src 'self'; media-src 'self' blob: mediastream:")
        super().end_headers()

    def do_GET(self):
        if self.path in ("/", "/index.html"):
            self.send_response(302)
            self.send_header("Location", "/overlay/")
            self.end_headers()
            return
        if not self.path.startswith("/overlay/"):
            self.send_error(404)
            return
        super().do_GET()

    def list_directory(self, path):
        self.send_error(404)
        return None

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and not argv[1].isdigit()):
        sys.stderr.write("usage: server.py [PORT]\n")
        return 2
    port = int(argv[1]) if len(argv) == 2 else 0
    handler = functools.partial(Handler, directory=str(ROOT))
    # Loopback only: this page is for the developer's own machine.
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print("http://127.0.0.1:%d/overlay/" % server.server_address[1], flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
