"""What a page could use to freeze, trap or fool the overlay: script dialogs
from documents that may not command the shell, leave-page prompts, messages
of a document that is being left, and the bridge of a page brought back."""
import time
import unittest

from harness import WAIT, Session, click_window, key, start_on_driver_page, wait_until
from test_lifecycle import tray_icon
from test_top_document import SETTLE, kill_renderers

REPORT = 'fetch("/report", {method: "POST", body: JSON.stringify(%s)});'
# A frame of the other origin that asks for 100 of each dialog, one round
# every 20 ms, then says what the answers were.
DIALOGS = ("<script>let n = 0; const confirmed = new Set(), prompted = new Set();"
           "const timer = setInterval(() => {"
           "  alert('from a frame ' + n); confirmed.add(confirm('sure?')); prompted.add(prompt('name?', 'x'));"
           "  if (++n < 100) return;"
           "  clearInterval(timer);"
           "  " + REPORT % "{event: 'dialogs', href: location.href, n, confirmed: [...confirmed], prompted: [...prompted]}" +
           "}, 20);" + REPORT % "{event: 'frame', href: location.href}" + "</script>").encode()


def visible_windows(session, pid):
    return session.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), "").split()


class ScriptDialogs(unittest.TestCase):
    """Only the page itself may open a dialog; every other document's is
    answered as dismissed, without a window and without holding anything."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.s.server.pages["/dialogs.html"] = DIALOGS
        cls.proc, cls.page, _ = start_on_driver_page(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_a_frame_of_another_origin_gets_no_dialog_and_push_to_talk_goes_on(self):
        windows = visible_windows(self.s, self.proc.pid)
        mark = self.s.server.mark()
        frame = self.s.server.other_origin + "dialogs.html"
        self.page.command(do="frame", url=frame)
        self.s.server.wait_report(mark, lambda r: r.get("event") == "frame" and r["href"] == frame, "the frame")
        # F8 (the default binding) pressed and released while the frame asks.
        for press in range(3):
            for held in (True, False):
                key(self.s, "keydown" if held else "keyup", "F8")
                wait_until(lambda: len(self.page.messages(mark, "shell/ptt")) > 2 * press + (0 if held else 1),
                           what="shell/ptt %s, press %d" % (held, press))
                self.assertEqual(visible_windows(self.s, self.proc.pid), windows)
        answers = self.s.server.wait_report(mark, lambda r: r.get("event") == "dialogs", "the frame's answers")
        self.assertEqual((answers["n"], answers["confirmed"], answers["prompted"]), (100, [False], [None]))
        self.assertEqual([m["held"] for m in self.page.messages(mark, "shell/ptt")], [True, False] * 3)
        self.assertEqual(visible_windows(self.s, self.proc.pid), windows)



class PageDialog(unittest.TestCase):
    """The page's own dialog shows, and leaves the tray's Quit working."""

    def test_the_pages_own_dialog_shows_and_quit_from_the_tray_still_ends_the_run(self):
        s = Session(tray=True)
        self.addCleanup(s.close)
        proc, page, _ = start_on_driver_page(s)
        page.post({"type": "shell/set-opacity", "value": 0.7})
        page.hello()  # the change has been handled
        windows = visible_windows(s, proc.pid)
        page.command(do="run", code="alert('from the page')")
        dialog = wait_until(lambda: set(visible_windows(s, proc.pid)) - set(windows), what="the page's own dialog")
        self.assertEqual(len(dialog), 1)
        icon = wait_until(lambda: tray_icon(s, proc.pid), what="the icon docked in the tray")
        s.x("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        # Up from the menu's start wraps to its last entry, Quit.
        key(s, "key", "Up")
        key(s, "key", "Return")
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(s.settings().get("opacity"), "70")


class LeavePage(unittest.TestCase):
    """A page that asks to be kept through beforeunload is left without a
    question: the return to the page and the end of the run never wait."""

    def test_led_away_after_a_click_the_page_comes_back_and_quits(self):
        s = Session()
        self.addCleanup(s.close)
        proc, page, first = start_on_driver_page(s)
        page.command(do="run", code="addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay'; })")
        # A click on the page itself, so that the engine would ask.
        mark = s.server.mark()
        page.command(do="link", id="click", url="#clicked")
        s.server.wait_report(mark, lambda r: r.get("event") == "link", "the link")
        click_window(s, proc.pid)
        page.roundtrip()
        page.post({"type": "shell/set-opacity", "value": 0.6})
        page.hello()
        windows = visible_windows(s, proc.pid)

        mark = s.server.mark()
        page.command(do="navigate", url="about:blank")
        r = page.wait_load(mark, "the page back after it was led away")
        self.assertEqual((r["href"], r["bridge"]), (first["href"], True))
        page.wait_message(mark, "shell/hello")
        self.assertEqual(visible_windows(s, proc.pid), windows)
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)
        self.assertEqual(s.settings().get("opacity"), "60")


class BridgeAfterCrash(unittest.TestCase):
    """Every page brought back after a lost renderer has its bridge."""

    def test_every_return_after_a_loss_during_a_pending_navigation_has_the_bridge(self):
        s = Session()
        self.addCleanup(s.close)
        proc, page, first = start_on_driver_page(s)
        for trial in range(20):
            with self.subTest(trial=trial):
                time.sleep(SETTLE)  # each loss a first one: the page comes back at once
                pending = "/overlay/driver.html?pending-%d" % trial
                s.server.delays[pending] = 4
                mark = s.server.mark()
                page.command(do="navigate", url=s.server.origin + pending[1:])
                wait_until(lambda: pending in s.server.requests, what="the pending navigation")
                kill_renderers(proc.pid)
                # The newest load since the loss, once the shell greeted it (a
                # renderer may have reported its page just before it went).
                def greeted():
                    loads = s.server.since(mark, "load")
                    if not loads:
                        return None
                    page.load = loads[-1]["load"]
                    return loads[-1] if page.messages(mark, "shell/hello") else None
                r = wait_until(greeted, what="the page back, greeted, after trial %d" % trial)
                self.assertEqual((r["href"], r["bridge"]), (first["href"], True))
        self.assertIsNone(proc.poll())


# A page that may be kept by the back-forward cache (answered without
# no-store, no request left open). Each time it is shown it says whether it
# has the bridge, asks for the hello and reports the answer. Its first
# showing leads itself away to about:blank (the overlay returns to it); the
# second goes two entries back, to the first.
HISTORY_PAGE = b"""<body><script>
const say = (o) => navigator.sendBeacon("/report", JSON.stringify(Object.assign({href: location.href}, o)));
const bridge = window.chrome && window.chrome.webview;
if (bridge) bridge.addEventListener("message", (e) => say({event: "message", data: e.data}));
addEventListener("pageshow", (e) => {
  const step = Number(sessionStorage.getItem("step") || 0);
  sessionStorage.setItem("step", step + 1);
  say({event: "shown", step, persisted: e.persisted, bridge: !!bridge});
  if (bridge) bridge.postMessage({type: "shell/ready-query"});
  if (step === 0) setTimeout(() => { location.href = "about:blank"; }, 2500);
  if (step === 1) setTimeout(() => history.go(-2), 500);
});
</script>"""


class History(unittest.TestCase):
    """A page shown again through the history, after the top document was
    returned to the page, has its bridge and is greeted."""

    def test_history_go_after_a_return(self):
        s = Session()
        self.addCleanup(s.close)
        page_url = s.server.origin + "overlay/history.html"
        s.server.pages["/overlay/history.html"] = HISTORY_PAGE
        s.server.cacheable.add("/overlay/history.html")
        proc = s.start(url=page_url)

        def greeted(step):
            shown = [r for r in s.server.since(0, "shown") if r["step"] == step]
            if not shown:
                return None
            after = s.server.reports.index(shown[0])
            hellos = [r for r in s.server.since(after, "message") if r["data"]["type"] == "shell/hello"]
            return shown[0] if hellos else None
        for step in range(3):
            r = wait_until(lambda: greeted(step), what="the hello of showing %d" % step)
            self.assertEqual((r["href"], r["bridge"]), (page_url, True))
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()
