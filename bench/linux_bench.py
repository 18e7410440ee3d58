"""The Linux program's figures, each beside a floor measured in the same run.

Every stamp is CLOCK_MONOTONIC: the host's own (time.monotonic_ns), the X
probe's, and the page's performance.now(), which the engine takes from the
same clock from an origin of its own; that origin is bounded by pings (each
gives sent <= page stamp + origin <= received) and the bounds' middle used.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from clock_link import ClockLink

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "linux")
POLL_PERIOD_MS = 25.0
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}


def read_page(name):
    with open(os.path.join(HERE, "pages", name), "rb") as f:
        return f.read()


class Bench:
    """One harness session set up for benchmarks: the bench pages served
    cross-origin isolated, every report stamped on arrival."""

    def __init__(self, harness, **session_options):
        self.harness = harness
        self.s = harness.Session(**session_options)
        server = self.s.server
        server.headers.update(ISOLATED)
        server.pages["/overlay/bench.html"] = read_page("bench.html")
        server.pages["/overlay/blank.html"] = read_page("blank.html")
        add = server.add_report

        def stamped(report):
            report["host_ns"] = time.monotonic_ns()
            add(report)
        server.add_report = stamped
        # A page that goes away mid-request is no news here.
        server.httpd.handle_error = lambda request, address: None
        self.server = server
        self.others = []

    def url(self, page):
        return self.server.origin + "overlay/" + page

    def await_report(self, mark, match, timeout=5.0):
        """The first report since mark that matches, or None after timeout."""
        cond = self.server.cond
        end = time.monotonic() + timeout
        with cond:
            while True:
                for r in self.server.reports[mark:]:
                    if match(r):
                        return r
                left = end - time.monotonic()
                if left <= 0:
                    return None
                cond.wait(left)

    def start_overlay(self, page="bench.html", extra_env=None, query=""):
        mark = self.server.mark()
        proc = self.s.start(self.url(page) + query, extra_env)
        p = self.harness.Page(self.s)
        if page == "bench.html":
            p.wait_load(mark)
        else:
            self.await_report(mark, lambda r: r.get("event") == "blank-load", self.harness.WAIT)
        return proc, p

    def start_other(self, argv):
        proc = subprocess.Popen(argv, env=self.s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.others.append(proc)
        return proc

    def start_clocked(self, extra_env=None):
        """The overlay on the bench page, with the page's clock pinned down."""
        link = ClockLink()
        proc, page = self.start_overlay(extra_env=extra_env, query="?clock=" + link.url)
        if not link.wait_peer(self.harness.WAIT):
            raise RuntimeError("the page did not open its clock link")
        return proc, page, Clock(link)

    def close(self):
        for proc in self.others:
            end(proc)
        self.s.close()


def end(proc, sig=signal.SIGKILL):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class Probe:
    """The minimal separate X client (xinput_probe): XTest in, raw XI2 out."""

    def __init__(self, program, display):
        env = dict(os.environ, DISPLAY=display)
        env.pop("XAUTHORITY", None)
        self.proc = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the X probe did not start")

    def key(self, code, press):
        self.proc.stdin.write("key %d %d\n" % (code, 1 if press else 0))
        self.proc.stdin.flush()
        sent, received = map(int, self.proc.stdout.readline().split())
        return sent, received

    def keycode(self, keysym):
        self.proc.stdin.write("keycode %s\n" % keysym)
        self.proc.stdin.flush()
        return int(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(5)




class Clock:
    """The page's origin on the host's monotonic clock, from ping bounds."""

    def __init__(self, link):
        self.link = link
        self.low, self.high = -float("inf"), float("inf")

    def ping(self, count):
        for i in range(count):
            sent, stamp, received = self.link.ping("%d-%d" % (i, time.monotonic_ns()))
            self.low = max(self.low, sent - stamp * 1e6)
            self.high = min(self.high, received - stamp * 1e6)
            time.sleep(0.002)
        if self.low > self.high:
            raise RuntimeError("the page's clock is not the host's monotonic clock")

    def host_ns(self, page_ms):
        return page_ms * 1e6 + (self.low + self.high) / 2

    @property
    def width_ms(self):
        return (self.high - self.low) / 1e6


def edge(bench, probe, page, code, press, timeout=2.0):
    """One XTest edge; returns (sent, raw received, page stamp in host ns or
    None when the page got nothing within timeout)."""
    mark = bench.server.mark()
    sent, raw = probe.key(code, press)
    r = bench.await_report(mark, lambda r: r.get("event") == "message" and r["data"].get("held") == press,
                           timeout)
    return sent, raw, (None if r is None else r["p"])


EDGE_LIMIT = 10.0  # s: an edge the page has not seen by then counts as this late


def latency_samples(bench, probe, page, code, count, budget=None):
    """count presses and releases (fewer when budget seconds run out);
    returns {press: [...], release: [...]} of (sent, raw, page ms or None)."""
    out = {True: [], False: []}
    end_by = time.monotonic() + budget if budget else None
    for i in range(count):
        for press in (True, False):
            out[press].append(edge(bench, probe, page, code, press, EDGE_LIMIT))
            time.sleep(0.004 + (i % 5) * 0.002)
        if end_by and time.monotonic() > end_by:
            break
    return out


def ms(ns):
    return ns / 1e6


def command_edge(bench, press, timeout):
    """One --ptt command as a desktop's key binding runs it; returns (spawned,
    exited, page stamp or None)."""
    mark = bench.server.mark()
    argv = [bench.harness.PROGRAM, "--ptt=press" if press else "--ptt=release"]
    spawned = time.monotonic_ns()
    subprocess.run(argv, env=bench.s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    exited = time.monotonic_ns()
    r = bench.await_report(mark, lambda r: r.get("event") == "message" and r["data"].get("held") == press,
                           timeout)
    return spawned, exited, (None if r is None else r["p"])


def process_run(argv):
    """Spawn -> exit in ms of a process run the same way."""
    spawned = time.monotonic_ns()
    subprocess.run(argv, stdout=subprocess.DEVNULL, timeout=EDGE_LIMIT)
    return ms(time.monotonic_ns() - spawned)


def command_samples(bench, count):
    """{press: [...], release: [...]} of command edges, and the floors'
    samples taken between them: the program loaded for --version alone,
    and a process with nothing in it."""
    out = {True: [], False: []}
    floors = {"version": [], "true": []}
    for _ in range(count):
        for press in (True, False):
            out[press].append(command_edge(bench, press, EDGE_LIMIT))
            floors["version"].append(process_run([bench.harness.PROGRAM, "--version"]))
            floors["true"].append(process_run(["/bin/true"]))
    return out, floors


def push_to_talk(table, bench, probe, count):
    proc, page, clock = bench.start_clocked()
    code = probe.keycode("F8")
    clock.ping(max(20, count // 2))
    samples = latency_samples(bench, probe, page, code, count)
    mark = bench.server.mark()
    page.command(do="rtt", count=count, id="rtt")
    rtt = bench.await_report(mark, lambda r: r.get("event") == "rtt", 60)["samples"]
    # Drags: the quiet disk first, then a bounded writer of ours beside the
    # settings file.
    page.command(do="drag", period=16, id="drag")
    bench.await_report(mark, lambda r: r.get("event") == "dragging")
    time.sleep(0.2)
    quiet = latency_samples(bench, probe, page, code, count)
    writer = subprocess.Popen([sys.executable, os.path.join(HERE, "disk_writer.py"), bench.s.dir])
    time.sleep(1.0)
    # A stalled disk can hold every edge for seconds: bounded in time.
    busy = latency_samples(bench, probe, page, code, count, budget=120)
    writer.terminate()
    writer.wait()
    page.command(do="drag", period=0, id="stop")
    # The desktop's key bindings: a process per edge, so fewer of them.
    commands, floors = command_samples(bench, max(5, count // 4))
    clock.ping(max(20, count // 2))
    clock.link.close()
    end(proc, signal.SIGTERM)

    def latencies(rows):
        return [EDGE_LIMIT * 1000 if p is None else ms(clock.host_ns(p) - sent) for sent, _, p in rows]

    def missing(rows):
        return sum(1 for _, _, p in rows if p is None)

    for press, what in ((True, "press"), (False, "release")):
        rows = samples[press]
        note = "origin bound %.3f ms" % clock.width_ms
        if missing(rows):
            note += ", %d not seen in %.0f s" % (missing(rows), EDGE_LIMIT)
        raw = [ms(r - s) for s, r, _ in rows if r]
        hop = [ms(r - s) + t / 2 for (s, r, _), t in zip(rows, rtt) if r]
        table.samples("linux ptt %s: XTest -> page message" % what, latencies(rows),
                      "raw XI2 event, separate client", raw, note=note)
        table.samples("linux ptt %s: XTest -> page message" % what, latencies(rows),
                      "raw event + half bridge round trip", hop)
    for press, what in ((True, "press"), (False, "release")):
        rows = commands[press]
        exits = sorted(ms(e - s) for s, e, _ in rows)
        note = "the --ptt process ends after %.1f ms (median)" % exits[len(exits) // 2]
        if missing(rows):
            note += ", %d not seen in %.0f s" % (missing(rows), EDGE_LIMIT)
        table.samples("linux ptt %s by --ptt: spawn -> page message" % what, latencies(rows),
                      "spawn -> exit of the program's --version", floors["version"], note=note)
        table.samples("linux ptt %s by --ptt: spawn -> page message" % what, latencies(rows),
                      "spawn -> exit of /bin/true", floors["true"])
    table.samples("linux bridge round trip page->shell->page", rtt, "-", float("nan"))
    for rows, what in ((quiet, "quiet"), (busy, "busy")):
        table.samples("linux ptt press during drag, %s disk" % what, latencies(rows[True]),
                      "raw XI2 event, separate client", [ms(r - s) for s, r, _ in rows[True] if r],
                      note="%d not seen in %.0f s" % (missing(rows[True]), EDGE_LIMIT) if missing(rows[True]) else "")
    table.value("linux ptt press p99 during drag, busy vs quiet", table.rows[-1]["p99"], "quiet-disk p99",
                table.rows[-2]["p99"], "ms", note="goal ratio <= 2")


def xinput_opcode(bench):
    m = re.search(r"XInputExtension\s+\(opcode: (\d+)", bench.s.x("xdpyinfo", "-queryExtensions"))
    if not m:
        raise RuntimeError("no XInput extension")
    return int(m.group(1))


HELD_BEFORE_MISSED_RELEASE = 0.1  # s


def poll_path(table, bench, probe, count):
    """Edges the overlay's raw-event listener never gets (the proxy loses
    them), made good by the key poll."""
    sys.path.insert(0, HERE)
    from xproxy import XProxy
    proxy = XProxy(bench.s.display, xinput_opcode(bench))
    try:
        # A TCP connection carries no file descriptors, so no shared-memory
        # images through the proxy.
        proc, page, clock = bench.start_clocked({"DISPLAY": proxy.display, "QT_XCB_NO_MITSHM": "1"})
        code = probe.keycode("F8")
        clock.ping(max(20, count // 2))
        results = {True: [], False: []}
        lost = {True: 0, False: 0}
        limit = 20 * POLL_PERIOD_MS / 1000
        for i in range(count):
            # A press the listener never saw. Where raw events can't be
            # missed the poll rests while the key is up, so this one may
            # never be made good: let it go unseen as well.
            proxy.arm(True, code)
            sent, _, p = edge(bench, probe, page, code, True, limit)
            proxy.disarm()
            if p is None:
                lost[True] += 1
                proxy.arm(False, code)
                probe.key(code, False)
                time.sleep(2 * POLL_PERIOD_MS / 1000)
                proxy.disarm()
                # The release is measured after a press the listener saw.
                edge(bench, probe, page, code, True, limit)
            else:
                results[True].append(ms(clock.host_ns(p) - sent))
            # A release the listener never saw: the poll runs while held. A
            # talk lasts longer than this; a tap shorter than a poll period
            # takes up to a period more (the poll rests after each edge).
            time.sleep(HELD_BEFORE_MISSED_RELEASE + (i % 7) * 0.003)
            proxy.arm(False, code)
            sent, _, p = edge(bench, probe, page, code, False, limit)
            proxy.disarm()
            if p is None:
                lost[False] += 1
            else:
                results[False].append(ms(clock.host_ns(p) - sent))
            time.sleep(0.003 + (i % 7) * 0.003)
        clock.ping(max(20, count // 2))
        clock.link.close()
        end(proc, signal.SIGTERM)
    finally:
        proxy.close()
    for press, what in ((True, "press"), (False, "release")):
        table.samples("linux missed %s made good by the poll" % what, results[press],
                      "poll period", POLL_PERIOD_MS,
                      note="%d never made good (%.0f ms)%s" % (lost[press], limit * 1000,
                                                            ": by design, X11 misses no press" if press else "")
                      if lost[press] else "")


# ---- idle ---------------------------------------------------------------------

def stat_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def switches(pid):
    """Context switches of the process's first thread: its wake-ups."""
    total = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def memory_kb(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def idle_window(harness, pid, xserver, seconds):
    tree = [pid] + harness.descendants(pid)
    ticks0 = {p: stat_ticks(p) for p in tree}
    main0, x0 = switches(pid), switches(xserver)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    tree = [pid] + harness.descendants(pid)
    ticks = sum(stat_ticks(p) - ticks0.get(p, 0) for p in tree)
    rss, pss = memory_kb(tree)
    return {"cpu": 100.0 * ticks / os.sysconf("SC_CLK_TCK") / elapsed,
            "main": (switches(pid) - main0) / elapsed, "x": (switches(xserver) - x0) / elapsed,
            "rss": rss / 1024, "pss": pss / 1024}


def idle_run(harness, build, who, hidden, seconds, settle):
    bench = Bench(harness)
    try:
        mark = bench.server.mark()
        timers = None
        if who == "overlay":
            proc, page = bench.start_overlay()
            if hidden:
                page.command(do="minimize")
            # Hidden or not, the page's timers keep their pace.
            page.command(do="timers", id="pace", ms=int(1000 * min(3.0, seconds)))
            timers = bench.await_report(mark, lambda r: r.get("event") == "timers", harness.WAIT)
            mark = bench.server.mark()
            page.command(do="navigate", url=bench.url("blank.html"))
        else:
            argv = [os.path.join(build, "bench", "bench_minimal_engine"), bench.url("blank.html")]
            proc = bench.start_other(argv + (["--hidden"] if hidden else []))
        if bench.await_report(mark, lambda r: r.get("event") == "blank-load", harness.WAIT) is None:
            raise RuntimeError("the blank page did not load")
        time.sleep(settle)
        got = idle_window(harness, proc.pid, bench.s.procs[0].pid, seconds)
        got["timer_rate"] = timers["rate"] if timers else float("nan")
        return got
    finally:
        bench.close()


def idle(table, harness, build, seconds):
    settle = min(3.0, seconds / 4)
    got = {(who, hidden): idle_run(harness, build, who, hidden, seconds, settle)
           for who in ("overlay", "minimal") for hidden in (False, True)}
    for hidden in (False, True):
        state = "hidden" if hidden else "visible"
        ours, floor = got[("overlay", hidden)], got[("minimal", hidden)]
        floor_name = "bare engine program, %s" % state
        table.value("linux idle %s: CPU of the tree" % state, ours["cpu"], floor_name, floor["cpu"], "%",
                    note="goal <= %.2f %%" % (1.5 * floor["cpu"] + 0.1))
        table.value("linux idle %s: main-thread wake-ups" % state, ours["main"], floor_name, floor["main"], "/s",
                    note="goal <= 2 /s")
        table.value("linux idle %s: X server wake-ups" % state, ours["x"], floor_name, floor["x"], "/s")
        table.value("linux idle %s: RSS of the tree" % state, ours["rss"], floor_name, floor["rss"], "MiB")
        table.value("linux idle %s: PSS of the tree" % state, ours["pss"], floor_name, floor["pss"], "MiB")
    table.value("linux idle CPU, hidden vs visible", got[("overlay", True)]["cpu"], "visible",
                got[("overlay", False)]["cpu"], "%", note="goal <= 1")
    table.value("linux page's 10 ms interval, hidden vs visible", got[("overlay", True)]["timer_rate"], "visible",
                got[("overlay", False)]["timer_rate"], "/s", note="unthrottled: 1")


# ---- start-up -------------------------------------------------------------------

def start_to_load(bench, start):
    mark = bench.server.mark()
    began = time.monotonic_ns()
    proc = start()
    r = bench.await_report(mark, lambda r: r.get("event") == "blank-load", 60)
    end(proc, signal.SIGTERM)
    return None if r is None else ms(r["host_ns"] - began)


class SilentDirectory:
    """The directory's address accepts connections and never says a word
    (fixed address: only inside the benchmark's own network namespace)."""

    def __init__(self, host):
        self.listener = socket.create_server((host, 443))
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        self.listener.close()
        for c in self.held:
            c.close()


def startup(table, harness, build, count, directory_host):
    bench = Bench(harness)
    try:
        blank = bench.url("blank.html")
        minimal = [os.path.join(build, "bench", "bench_minimal_engine"), blank]
        ours, floor, silent = [], [], []
        for _ in range(count):
            floor.append(start_to_load(bench, lambda: bench.start_other(minimal)))
            ours.append(start_to_load(bench, lambda: bench.s.start(blank)))
        directory = SilentDirectory(directory_host)
        try:
            for _ in range(max(1, count // 4)):
                silent.append(start_to_load(bench, lambda: bench.s.start(blank)))
        finally:
            directory.close()
    finally:
        bench.close()
    floor = [v for v in floor if v is not None]
    table.samples("linux start-up: exec -> page load", [v for v in ours if v is not None],
                  "bare engine program", floor)
    table.samples("linux start-up, directory never answers", [v for v in silent if v is not None],
                  "bare engine program", floor)


# ---- the core -------------------------------------------------------------------

def core(table, build, repetitions):
    out = subprocess.run([os.path.join(build, "bench", "bench_core"), "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions, "--benchmark_min_time=0.002"],
                         capture_output=True, text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b["real_time"] if b["time_unit"] == "ns" else
                                                      b["real_time"] * {"us": 1e3, "ms": 1e6}[b["time_unit"]])
    for name, values in runs.items():
        if name.startswith("figure/"):
            what = name[len("figure/"):]
            floor = runs.get("floor/" + what)
            table.samples("core " + what, values, "fake platform's own calls" if floor else "none: no platform call",
                          floor or float("nan"), unit="ns")


def run(table, build, program, quick, directory_host):
    os.environ["OVERLAY_PROGRAM"] = program
    sys.path.insert(0, TESTS)
    import harness
    count = 5 if quick else 200
    bench = Bench(harness)
    try:
        probe = Probe(os.path.join(build, "bench", "bench_xinput_probe"), bench.s.display)
        try:
            push_to_talk(table, bench, probe, count)
            poll_path(table, bench, probe, count)
        finally:
            probe.close()
    finally:
        bench.close()
    idle(table, harness, build, 1.0 if quick else 30.0)
    startup(table, harness, build, 1 if quick else 12, directory_host)
    core(table, build, 5 if quick else 200)
