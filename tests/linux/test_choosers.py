"""The file and colour choosers follow the dialogs' rule: the page's own
input gets a window, a frame of another origin gets a cancelled answer."""
import unittest

from harness import Session, find_window, key, start_on_driver_page, wait_until, window_info
from test_page_traps import visible_windows

# A frame whose one input covers it all; it says when it is drawn and when
# its input was clicked.
FRAME = b"""<body style="margin:0"><input id="i" style="position:fixed;left:0;top:0;width:100%;height:100%">
<script>
const say = (o) => fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({href: location.href}, o))});
i.type = location.search.slice(1);
i.addEventListener("click", () => say({event: "frame-clicked", type: i.type}));
requestAnimationFrame(() => requestAnimationFrame(() => say({event: "frame-drawn", type: i.type})));
</script></body>"""
# The page's own input of that type over the right half, the frame over the
# left half.
SET_UP = """
const half = "position:fixed;top:0;width:50%%;height:100%%;border:0;margin:0;z-index:10;";
const input = document.createElement("input");
input.type = "%(type)s";
input.style.cssText = half + "right:0";
input.addEventListener("click", () => report({event: "page-clicked", type: input.type}));
document.body.append(input);
const frame = document.createElement("iframe");
frame.src = "%(frame)s";
frame.style.cssText = half + "left:0";
document.body.append(frame);
"""


class Choosers(unittest.TestCase):
    def click_at(self, fraction):
        wid = wait_until(lambda: find_window(self.s, self.proc.pid), what="the overlay window")
        info = window_info(self.s, wid)
        key(self.s, "mousemove", str(info["x"] + int(info["width"] * fraction)), str(info["y"] + info["height"] // 2),
            "click", "1")

    def check(self, kind):
        self.s = Session()
        self.addCleanup(self.s.close)
        self.s.server.pages["/chooser-frame.html"] = FRAME
        self.proc, page, _ = start_on_driver_page(self.s)
        before = set(visible_windows(self.s, self.proc.pid))
        mark = self.s.server.mark()
        frame = self.s.server.other_origin + "chooser-frame.html?" + kind
        page.command(do="run", code=SET_UP % {"type": kind, "frame": frame})
        self.s.server.wait_report(mark, lambda r: r.get("event") == "frame-drawn", "the frame drawn")
        # The frame's chooser first: cancelled, no window. Had it one, that
        # window (modal to the overlay) would keep the page's click below
        # from reaching the page.
        self.click_at(0.25)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "frame-clicked", "the frame's input clicked")
        self.click_at(0.75)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "page-clicked", "the page's input clicked")
        opened = wait_until(lambda: set(visible_windows(self.s, self.proc.pid)) - before,
                            what="the page's own %s chooser" % kind)
        self.assertEqual(len(opened), 1, "one chooser: the page's")
        self.assertIsNone(self.proc.poll())

    def test_file_chooser(self):
        self.check("file")

    def test_colour_chooser(self):
        self.check("color")


if __name__ == "__main__":
    unittest.main()
