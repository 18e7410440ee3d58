"""Runs the real Linux program under Xvfb against pages served on loopback.

A test group starts one `Session`: a virtual display (with a compositor, and
a window manager or a tray host where the group needs them), a scratch home
with its own XDG folders, a recording URL opener first on PATH, and a page
server. The driver page (pages/driver.js) reports every shell message and
executes the commands the test queues for it, so the test sees exactly what
a page sees.
"""
import http.server
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = os.environ.get("OVERLAY_PROGRAM", "")
# The version the build gives the program (project(VERSION) unless a test build sets another).
VERSION = os.environ.get("OVERLAY_VERSION", "")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import records  # noqa: E402
from waiting import WAIT, wait_until, wait_until_still  # noqa: E402,F401 (for the tests)
from xdisplay import start_xvfb  # noqa: E402
PAGES = os.path.join(HERE, "pages")
APP_NAME = "Harrowmark Voice Overlay"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- the page server -------------------------------------------------------

class PageServer:
    """Serves pages/ under /overlay/ and collects what the pages report."""

    def __init__(self, port=0):
        self.reports = []
        self.cond = threading.Condition()
        self.commands = {}  # page load id -> queue of commands
        self.pages = {}  # extra documents (HTML, or scripts ending in .js) by path, set by a test
        self.delays = {}  # seconds before the answer, by path (with its query), set by a test
        self.holds = {}  # an Event the answer waits for (at most 120 s), by path (with its query), set by a test
        self.requests = []  # every path asked for, in order
        self.headers = {}  # extra response headers, set by a test
        self.cacheable = set()  # paths (with their query) answered without no-store: the back-forward cache keeps those
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with server.cond:
                    server.requests.append(self.path)
                time.sleep(server.delays.get(self.path, 0))
                if self.path in server.holds:
                    server.holds[self.path].wait(120)
                if self.path.startswith("/command?load="):
                    self.reply(200, "application/json", server.next_commands(self.path.split("=", 1)[1]))
                    return
                name = self.path.split("?", 1)[0]
                if name in server.pages:
                    kind = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
                    self.reply(200, kind, server.pages[name], cacheable=self.path in server.cacheable)
                    return
                if not name.startswith("/overlay/"):
                    self.reply(404, "text/plain", b"")
                    return
                name = name[len("/overlay/"):] or "driver.html"
                path = os.path.join(PAGES, os.path.basename(name))
                if not os.path.isfile(path):
                    self.reply(404, "text/plain", b"")
                    return
                kind = "text/html" if path.endswith(".html") else "text/javascript"
                with open(path, "rb") as f:
                    self.reply(200, kind, f.read(), cacheable=self.path in server.cacheable)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                if self.path == "/report":
                    server.add_report(json.loads(body))
                self.reply(204, "text/plain", b"")

            def reply(self, code, kind, body, cacheable=False):
                self.send_response(code)
                self.send_header("Content-Type", kind)
                if not cacheable:
                    self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                for name, value in server.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.origin = "http://127.0.0.1:%d/" % self.port
        # Same machine, other origin: what the shell must not trust.
        self.other_origin = "http://localhost:%d/" % self.port
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def add_report(self, report):
        with self.cond:
            self.reports.append(report)
            self.cond.notify_all()

    def next_commands(self, load):
        with self.cond:
            q = self.commands.setdefault(load, queue.Queue())
        try:
            items = [q.get(timeout=10)]
        except queue.Empty:
            return b"[]"
        while not q.empty():
            items.append(q.get_nowait())
        return json.dumps(items).encode()

    def send(self, load, command):
        with self.cond:
            self.commands.setdefault(load, queue.Queue()).put(command)

    def mark(self):
        with self.cond:
            return len(self.reports)

    def since(self, mark, event=None):
        with self.cond:
            return [r for r in self.reports[mark:] if event is None or r.get("event") == event]

    def wait_report(self, mark, match, what, timeout=WAIT):
        def found():
            for r in self.since(mark):
                if match(r):
                    return r
            return None
        return wait_until(found, timeout, what)


# ---- the X display and the session -----------------------------------------

def start_display(window_manager=False, tray=False):
    """Xvfb on a free display number (-displayfd), plus helpers. Returns
    (display, processes in start order)."""
    xvfb, display = start_xvfb("1280x800x24", "-dpi", "96")
    env = dict(os.environ, DISPLAY=display)
    env.pop("XAUTHORITY", None)
    procs = [xvfb]
    helpers = [["xcompmgr"]]
    if window_manager:
        helpers.append(["openbox", "--sm-disable", "--config-file", os.path.join(HERE, "openbox-rc.xml")])
    if tray:
        helpers.append(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"])
    for argv in helpers:
        procs.append(subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    if window_manager:
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run_x(display, ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                   what="the window manager")
    return display, procs


def run_x(display, argv):
    env = dict(os.environ, DISPLAY=display)
    env.pop("XAUTHORITY", None)
    try:
        r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired:
        return ""
    return r.stdout


def start_group(argv, **kwargs):
    """A process with all it starts in a group of their own, which stop()
    ends whole: a compositor under dbus-run-session outlives its parent, and
    one whose display has gone spins."""
    proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
    proc.group = True
    return proc


def stop(proc):
    if getattr(proc, "group", False):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # whatever of the group is left
        except ProcessLookupError:
            pass
        proc.wait()
        return
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


OPENER = """#!/bin/sh
# Stands in for the user's browser: records what the overlay hands over.
printf '%s\\n' "$*" >> "{log}"
"""


class Session:
    """One display, one scratch home and one page server for a test group."""

    def __init__(self, window_manager=False, tray=False):
        if not PROGRAM:
            raise AssertionError("OVERLAY_PROGRAM is not set")
        self.dir = tempfile.mkdtemp(prefix="overlay-linux-test.")
        self.procs = []
        self.overlays = []
        try:
            self.display, self.procs = start_display(window_manager, tray)
            self.server = PageServer()
        except BaseException:
            self.close()
            raise
        home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        self.data = os.path.join(self.dir, "data")
        runtime = os.path.join(self.dir, "runtime")
        bin_dir = os.path.join(self.dir, "bin")
        for d in (home, self.config, self.data, runtime, bin_dir):
            os.makedirs(d, mode=0o700)
        self.opened_log = os.path.join(self.dir, "opened.txt")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER.replace("{log}", self.opened_log))
        os.chmod(opener, 0o755)
        self.env = {
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "BROWSER": opener,
            "LANG": "C.UTF-8",
            # No sound server here: the keep-alive must fail at once, not spawn one.
            "PULSE_SERVER": "unix:" + os.path.join(self.dir, "no-pulse"),
            # Fake capture devices, but the permission request still reaches
            # the program (no --use-fake-ui-for-media-stream).
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --use-fake-device-for-media-stream",
        }
        if os.getuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"

    @property
    def settings_path(self):
        return records.settings_path(self.config)

    def settings(self):
        return records.settings_values(self.config)

    def opened(self):
        return records.opened_urls(self.opened_log)

    def start(self, url=None, extra_env=None, args=None, wrapper=()):
        """Starts the program (under the wrapper command, if any); url=None
        opens the driver page by --url=; args, when given, is the whole
        command line after the program."""
        if args is None:
            args = ["--url=" + (url if url is not None else self.server.origin + "overlay/")]
        args = list(wrapper) + [PROGRAM] + args
        env = dict(self.env, **(extra_env or {}))
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.overlays.append(proc)
        return proc

    def x(self, *argv):
        return run_x(self.display, list(argv))

    def close(self):
        for proc in reversed(self.overlays):
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            if proc.stderr:
                proc.stderr.close()
        if hasattr(self, "server"):
            self.server.close()
        for proc in reversed(self.procs):
            stop(proc)
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- the page as the test sees it ------------------------------------------

class Page:
    """The driver page in the overlay, followed across reloads."""

    def __init__(self, session):
        self.server = session.server
        self.load = None

    def wait_load(self, mark, what="the page to load", href_prefix=None):
        r = self.server.wait_report(
            mark, lambda r: r.get("event") == "load" and (href_prefix is None or r["href"].startswith(href_prefix)),
            what)
        self.load = r["load"]
        return r

    def command(self, **command):
        self.server.send(self.load, command)

    def post(self, message):
        self.command(do="post", message=message)

    def messages(self, mark, kind=None):
        return [r["data"] for r in self.server.since(mark, "message")
                if r["load"] == self.load and (kind is None or r["data"].get("type") == kind)]

    def wait_message(self, mark, kind, what=None):
        return wait_until(lambda: next(iter(self.messages(mark, kind)), None), what=what or kind)

    def hello(self):
        mark = self.server.mark()
        self.post({"type": "shell/ready-query"})
        return self.wait_message(mark, "shell/hello")

    def roundtrip(self):
        """Returns once the page has answered a ping: everything the shell
        posted before it has been reported."""
        mark = self.server.mark()
        token = "%x" % time.monotonic_ns()
        self.command(do="ping", id=token)
        self.server.wait_report(mark, lambda r: r.get("event") == "pong" and r.get("id") == token, "a pong")


def start_on_driver_page(session, wrapper=()):
    """Starts the program on the driver page and waits until the shell has
    greeted it (the page asks once on load); returns the process, the page
    and its first load report."""
    mark = session.server.mark()
    proc = session.start(wrapper=wrapper)
    page = Page(session)
    first_load = page.wait_load(mark)
    page.wait_message(mark, "shell/hello")
    return proc, page, first_load


# ---- the window, seen through X --------------------------------------------

def find_window(session, pid, visible=True):
    """The overlay's top-level window: the widest of the process's windows
    named after the program (the tray icon's is small), viewable or not."""
    ids = session.x("xdotool", "search", "--pid", str(pid), "--name", "^" + APP_NAME + "$").split()
    found = [(window_info(session, wid), wid) for wid in ids]
    found = [(info["width"], wid) for info, wid in found if (info["map"] == "IsViewable") == visible]
    return max(found)[1] if found and max(found)[0] > 100 else None


def window_info(session, wid):
    text = session.x("xwininfo", "-id", str(wid))
    def field(name):
        m = re.search(r"^\s*" + re.escape(name) + r":\s*(\S+)", text, re.M)
        return m.group(1) if m else ""
    def number(name):
        v = field(name)
        return int(v) if re.fullmatch(r"-?\d+", v) else 0
    return {"map": field("Map State"), "width": number("Width"), "height": number("Height"),
            "x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y")}


def window_opacity(session, wid):
    """_NET_WM_WINDOW_OPACITY as a fraction; 1.0 when the property is absent
    (Qt removes it for an opaque window)."""
    text = session.x("xprop", "-id", str(wid), "_NET_WM_WINDOW_OPACITY")
    m = re.search(r"=\s*(\d+)", text)
    return int(m.group(1)) / 0xFFFFFFFF if m else 1.0


def window_states(session, wid):
    text = session.x("xprop", "-id", str(wid), "_NET_WM_STATE")
    return set(re.findall(r"_NET_WM_STATE_\w+", text))


def capture(session, pid, path):
    """The window's own pixels (not what the compositor blends on screen),
    as an XWD file. The window is looked up afresh: Qt may replace it."""
    wid = find_window(session, pid)
    if os.path.exists(path):
        os.remove(path)
    if wid:
        session.x("xwd", "-silent", "-id", wid, "-out", path)
    return os.path.isfile(path) and os.path.getsize(path) > 0


def same_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True, timeout=10)
    return r.returncode == 0


def colour_count(path):
    r = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True, timeout=10)
    return int(r.stdout or "0")


def key(session, *args):
    """Key events through XTest, as from another program."""
    session.x("xdotool", *args)


def click_window(session, pid):
    """A left click in the middle of the overlay window, through XTest, as the
    user's own."""
    wid = wait_until(lambda: find_window(session, pid), what="the overlay window")
    info = window_info(session, wid)
    key(session, "mousemove", str(info["x"] + info["width"] // 2), str(info["y"] + info["height"] // 2),
        "click", "1")


# ---- processes ---------------------------------------------------------------

def parent(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        children.setdefault(parent(int(entry)), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def renderer_pids(pid):
    """Renderers are forked from the zygote and keep its command line: a
    zygote-typed process whose parent is the zygote."""
    def zygote(p):
        return b"--type=zygote" in cmdline(p)
    return [p for p in descendants(pid)
            if b"--type=renderer" in cmdline(p) or (zygote(p) and zygote(parent(p)))]
