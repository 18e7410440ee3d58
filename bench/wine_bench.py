"""The Windows program's figures under Wine, beside floors from the same run.

The program runs beside the stand-in runtime, which stamps each
PostWebMessageAsJson with QueryPerformanceCounter; the input sender and the
minimal hook (bench_win.exe) stamp on the same counter.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "win")
BENCH_EXE = "C:\\overlay\\bench_win.exe"
WM_CLOSE = 0x0010
HELD = '{"type":"shell/ptt","held":true}'
RELEASED = '{"type":"shell/ptt","held":false}'


def find(build, name):
    for folder, _, files in os.walk(build):
        if name in files:
            return os.path.join(folder, name)
    raise SystemExit("no %s under %s: build the windows-test preset first" % (name, build))


class WineProcess:
    """A bench_win.exe command in the prefix, read line by line."""

    def __init__(self, prefix, *args):
        self.proc = subprocess.Popen([prefix.harness.WINE, BENCH_EXE, *args], env=prefix.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        first = self.proc.stdout.readline().split()
        if first[:1] != ["freq"]:
            raise RuntimeError("bench_win %s did not start" % " ".join(args))
        self.frequency = int(first[1])

    def line(self):
        return self.proc.stdout.readline().split()

    def ask(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        return self.line()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


def post_after(overlay, expected, timeout=5.0):
    """The program's next post of the expected push-to-talk message; returns
    (its stamp, the posts before it that no edge asked for)."""
    line, before = overlay.wait_for(lambda l: l.get("call") == "PostWebMessageAsJson" and l.get("json") == expected,
                                    timeout)
    return int(line["qpc"]), sum(1 for l in before if l.get("call") == "PostWebMessageAsJson")


def edges(overlay, sender, count, hook=None):
    """count presses and releases; returns the latencies of the program's
    posts and of the hook's callbacks (ms), and the posts no edge caused."""
    ours, floor, spurious = [], [], 0
    to_ms = 1000.0 / sender.frequency
    for i in range(count):
        for down in (True, False):
            sent = int(sender.ask("down" if down else "up")[0])
            if hook is not None:
                kind, stamp = hook.line()
                floor.append((int(stamp) - sent) * to_ms)
            posted, extra = post_after(overlay, HELD if down else RELEASED)
            ours.append((posted - sent) * to_ms)
            spurious += extra
            time.sleep(0.004 + (i % 5) * 0.002)
    spurious += sum(1 for l in overlay.quiet(0.5) if l.get("call") == "PostWebMessageAsJson")
    return ours, floor, spurious


def wineserver_pid(prefix):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if b"wineserver" not in f.read().split(b"\0")[0]:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("WINEPREFIX=" + prefix.prefix).encode() in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


def idle(pid, prefix, seconds, linux_bench):
    """The program's process and the prefix's wineserver (CPU); the process
    alone (wake-ups, memory)."""
    server = wineserver_pid(prefix)
    pids = [pid] + ([server] if server else [])
    ticks0 = {p: linux_bench.stat_ticks(p) for p in pids}
    main0, x0 = linux_bench.switches(pid), linux_bench.switches(prefix.xvfb.pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    ticks = sum(linux_bench.stat_ticks(p) - ticks0[p] for p in pids)
    rss, pss = linux_bench.memory_kb([pid])
    return {"cpu": 100.0 * ticks / os.sysconf("SC_CLK_TCK") / elapsed,
            "main": (linux_bench.switches(pid) - main0) / elapsed,
            "x": (linux_bench.switches(prefix.xvfb.pid) - x0) / elapsed, "rss": rss / 1024, "pss": pss / 1024}


def built_version(build):
    """The version the build folder was configured with: a test build's own
    OVERLAY_VERSION, or else the project's."""
    values = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            name, _, value = line.partition("=")
            values[name.split(":")[0]] = value.strip()
    return values.get("OVERLAY_VERSION") or values["CMAKE_PROJECT_VERSION"]


def run(table, build, quick):
    # The Linux program's harness has the same module name.
    sys.modules.pop("harness", None)
    sys.path.insert(0, TESTS)
    env = {"OVERLAY_SMOKE_PROGRAM": find(build, "harrowmark-voice-overlay.exe"),
           "OVERLAY_SMOKE_RUNTIME": find(build, "WebView2Loader.dll"),
           "OVERLAY_SMOKE_STEAM": find(build, "steam_api64.dll"),
           "OVERLAY_SMOKE_PROBE": find(build, "overlay_probe.exe"),
           "OVERLAY_SMOKE_VERSION": built_version(build)}
    for name, value in env.items():
        os.environ.setdefault(name, value)
    import harness
    import linux_bench
    from smoke_test import PAGE_URL
    bench_exe = find(build, "bench_win.exe")
    count = 5 if quick else 200
    seconds = 1.0 if quick else 30.0
    settle = min(3.0, seconds / 4)
    made = None
    if not os.environ.get("OVERLAY_SMOKE_TEMPLATE"):
        made = tempfile.mkdtemp(prefix="overlay-bench-wine-")
        os.environ["OVERLAY_SMOKE_TEMPLATE"] = made
    prefix = overlay = None
    try:
        if made:
            harness.make_template(made)
        prefix = harness.Prefix()
        prefix.harness = harness
        shutil.copy(bench_exe, prefix.unix_path(BENCH_EXE))
        overlay = harness.Overlay(prefix, "--url=" + PAGE_URL)
        overlay.wait_for(lambda line: line.get("raised") == "NavigationStarting")
        overlay.quiet()
        sender = WineProcess(prefix, "send")
        alone, _, spurious_alone = edges(overlay, sender, count)
        hook = WineProcess(prefix, "hook")
        if hook.line() != ["ready"]:
            raise RuntimeError("the minimal hook did not start")
        chained, floor, spurious_chained = edges(overlay, sender, count, hook)
        hook.close()
        sender.close()
        table.samples("wine ptt SendInput -> PostWebMessageAsJson", alone, "minimal hook, separate process", floor,
                      note="%d posts no edge caused" % spurious_alone)
        table.samples("wine ptt, minimal hook chained ahead of ours", chained, "minimal hook, separate process",
                      floor, note="%d posts no edge caused" % spurious_chained)

        time.sleep(settle)
        visible = idle(overlay.process.pid, prefix, seconds, linux_bench)
        prefix.run(harness.PROBE, "post", str(WM_CLOSE), "0", "0")
        time.sleep(settle)
        hidden = idle(overlay.process.pid, prefix, seconds, linux_bench)
        overlay.close()
        overlay = None
        bare = {}
        for state in ("visible", "hidden"):
            window = WineProcess(prefix, "window", *(["hidden"] if state == "hidden" else []))
            time.sleep(settle)
            bare[state] = idle(window.proc.pid, prefix, seconds, linux_bench)
            window.close()
        for state, ours in (("visible", visible), ("hidden", hidden)):
            floor_name = "bare Win32 window program, %s" % state
            table.value("wine idle %s: CPU (process + wineserver)" % state, ours["cpu"], floor_name,
                        bare[state]["cpu"], "%")
            table.value("wine idle %s: main-thread wake-ups" % state, ours["main"], floor_name,
                        bare[state]["main"], "/s")
            table.value("wine idle %s: X server wake-ups" % state, ours["x"], floor_name, bare[state]["x"], "/s")
            table.value("wine idle %s: RSS" % state, ours["rss"], floor_name, bare[state]["rss"], "MiB")
            table.value("wine idle %s: PSS" % state, ours["pss"], floor_name, bare[state]["pss"], "MiB")
    finally:
        if overlay is not None:
            overlay.close()
        if prefix is not None:
            prefix.close()
        if made:
            shutil.rmtree(made, ignore_errors=True)
