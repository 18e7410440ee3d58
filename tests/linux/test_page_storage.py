"""What the overlay keeps of a page between runs: a service worker that the
trusted page registered answers the page's address after a reload, a lost
renderer and the next start, without asking the server, as a browser's
would (the page author's choice, docs/page-protocol.md), until the player
clears the profile."""
import os
import shutil
import unittest

from harness import PAGES, WAIT, Page, Session, wait_until
from test_top_document import kill_renderers

PAGE = "/overlay/stored.html"
# The driver page, and a worker that keeps it and its script and answers
# every navigation in its scope from what it keeps.
WORKER = b"""
self.addEventListener("install", (e) => e.waitUntil(
  caches.open("kept").then((c) => c.addAll(["stored.html", "driver.js"])).then(() => self.skipWaiting())));
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (e.request.method !== "GET") return;
  e.respondWith(caches.match(e.request, {ignoreSearch: true}).then((kept) => kept || fetch(e.request)));
});
"""
REGISTER = b"""<script>
navigator.serviceWorker.register("worker.js").then(() => navigator.serviceWorker.ready).then(() => {
  const say = () => fetch("/report", {method: "POST", body: JSON.stringify({event: "controlled", href: location.href})});
  if (navigator.serviceWorker.controller) say();
  else navigator.serviceWorker.addEventListener("controllerchange", say);
});
</script>"""


class ServiceWorker(unittest.TestCase):
    def test_the_pages_worker_answers_its_address_after_reload_loss_and_restart(self):
        s = Session()
        self.addCleanup(s.close)
        with open(os.path.join(PAGES, "driver.html"), "rb") as f:
            s.server.pages[PAGE] = f.read().replace(b"</body>", REGISTER + b"</body>")
        s.server.pages["/overlay/worker.js"] = WORKER
        url = s.server.origin + PAGE[1:]
        page = Page(s)

        mark = s.server.mark()
        proc = s.start(url=url)
        page.wait_load(mark, "the first run's page")
        s.server.wait_report(mark, lambda r: r.get("event") == "controlled", "the page under its worker")
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)

        # The server no longer has the page; the worker answers for it.
        kept = s.server.pages.pop(PAGE)
        asked = len(s.server.requests)
        mark = s.server.mark()
        proc = s.start(url=url)
        r = page.wait_load(mark, "the next run's page, from its worker")
        self.assertEqual((r["href"], r["bridge"]), (url, True))
        page.hello()
        for how in ("reload", "lost renderer"):
            with self.subTest(how=how):
                mark = s.server.mark()
                if how == "reload":
                    page.command(do="run", code="location.reload()")
                else:
                    kill_renderers(proc.pid)
                r = wait_until(lambda: next(iter(s.server.since(mark, "load")), None), WAIT,
                               "the page after a %s" % how)
                page.load = r["load"]
                self.assertEqual((r["href"], r["bridge"]), (url, True))
                page.hello()
        self.assertNotIn(PAGE, s.server.requests[asked:])

        # As docs/page-protocol.md tells a player: quit, delete the profile's
        # folder; the next start asks the server for the page again.
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        shutil.rmtree(os.path.join(s.data, "Quarrystone", "OverlayWebView"))
        s.server.pages[PAGE] = kept
        asked = len(s.server.requests)
        mark = s.server.mark()
        proc = s.start(url=url)
        r = page.wait_load(mark, "the page from the server after the profile was cleared")
        self.assertEqual((r["href"], r["bridge"]), (url, True))
        self.assertIn(PAGE, s.server.requests[asked:])
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()
