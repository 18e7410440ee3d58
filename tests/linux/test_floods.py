"""A page that floods the shell with messages: push-to-talk and the next
hello still come through, and the settings file is written a few times, not
once a message. The figures it prints (how long the burst kept the shell
busy, how late the press was) are measurements, never asserted."""
import os
import sys
import time
import unittest

from harness import Page, Session, key, wait_until
from renames import Renames  # noqa: E402 (tests/common, on the path through harness)

BURST = 10000
LAST_OPACITY = 0.55

# The driver page with one more action: the burst, posted in one task.
FLOOD_PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>flood</title></head><body>
<script src="driver.js"></script>
<script>
let floodStart = null;
bridge.addEventListener("message", (e) => {
  if (floodStart === null || e.data.type !== "shell/hello") return;
  report({ event: "hello after the burst", ms: performance.now() - floodStart });
  floodStart = null;
});
actions.flood = (c) => {
  floodStart = performance.now();
  for (let i = 0; i < c.count - 1; ++i)
    bridge.postMessage({ type: "shell/set-opacity", value: 0.4 + (i % 60) / 100 });
  bridge.postMessage({ type: "shell/set-opacity", value: c.last });
  bridge.postMessage({ type: "shell/ready-query" });
  report({ event: "flooded" });
};
</script>
</body></html>"""


class Floods(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        server = cls.s.server
        server.pages["/overlay/flood.html"] = FLOOD_PAGE
        # Each report stamped as it arrives, for the printed figures.
        add_report = server.add_report
        server.add_report = lambda report: add_report(dict(report, seen=time.monotonic()))
        mark = server.mark()
        cls.proc = cls.s.start(url=server.origin + "overlay/flood.html")
        cls.page = Page(cls.s)
        cls.page.wait_load(mark)
        cls.page.wait_message(mark, "shell/hello")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def press_delay(self, mark):
        """Presses and releases F8; returns the press's delay as the page's
        report arrives (the same path with or without a burst)."""
        server = self.s.server
        pressed = time.monotonic()
        key(self.s, "keydown", "F8")
        held = wait_until(lambda: next((r for r in server.since(mark, "message")
                                        if r["data"] == {"type": "shell/ptt", "held": True}), None),
                          what="the press")
        key(self.s, "keyup", "F8")
        wait_until(lambda: {"type": "shell/ptt", "held": False} in self.page.messages(mark, "shell/ptt"),
                   what="the release")
        return held["seen"] - pressed

    def test_a_burst_of_opacity_messages_delays_neither_push_to_talk_nor_the_hello(self):
        server = self.s.server
        quiet_delay = self.press_delay(server.mark())
        renames = Renames(os.path.dirname(self.s.settings_path), os.path.basename(self.s.settings_path))
        try:
            busy = main_thread_cpu(self.proc.pid)
            mark = server.mark()
            self.page.command(do="flood", count=BURST, last=LAST_OPACITY)
            server.wait_report(mark, lambda r: r.get("event") == "flooded", "the burst posted")
            # The press goes in while the shell works through the burst.
            burst_delay = self.press_delay(mark)
            after = server.wait_report(mark, lambda r: r.get("event") == "hello after the burst", "the hello")
            hello = self.page.messages(mark, "shell/hello")[0]
            self.assertEqual(hello["opacity"], LAST_OPACITY)
            self.assertEqual([m["held"] for m in self.page.messages(mark, "shell/ptt")], [True, False])

            wait_until(lambda: self.s.settings().get("opacity") == "55", what="the last opacity saved")
            busy = main_thread_cpu(self.proc.pid) - busy
            print("\n%d messages: %d settings writes; the hello came %.0f ms after the burst began; "
                  "main thread CPU %.2f s; press delay %.1f ms quiet, %.1f ms during the burst"
                  % (BURST, len(renames.times), after["ms"], busy, quiet_delay * 1000, burst_delay * 1000),
                  file=sys.stderr)
            # Written a few times over the burst, not once a message.
            self.assertLess(len(renames.times), BURST // 10)
        finally:
            renames.close()


def main_thread_cpu(pid):
    """User and system time of the process's main thread, in seconds."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

if __name__ == "__main__":
    unittest.main()
