"""Runs the benchmarks and prints one table: each figure's median, p99 and
max beside a floor measured in the same run, and their ratio.

    run.py [--quick] [--only linux|wine] [--linux-build DIR] [--windows-build DIR]

--quick takes a few samples only (the smoke test's mode; its figures mean
nothing). The run takes place in a network namespace of its own, so the
fixed addresses it binds (the page port, the directory's address) never
meet another program's.
"""
import argparse
import fcntl
import json
import os
import socket
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from table import Table  # noqa: E402

DIRECTORY_HOST = "127.0.0.2"  # the test builds' directory address
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def own_network_namespace():
    """Re-runs this script inside a fresh network namespace; returns its exit
    code, or False when this is that run (loopback is then brought up)."""
    if os.environ.get("OVERLAY_BENCH_NETNS") != "1":
        env = dict(os.environ, OVERLAY_BENCH_NETNS="1")
        return subprocess.call(["unshare", "-n", sys.executable, "-B", *sys.argv], env=env)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))
    return False


def find_program(build, name):
    for folder, _, files in os.walk(build):
        if name in files and os.access(os.path.join(folder, name), os.X_OK):
            return os.path.join(folder, name)
    raise SystemExit("no %s under %s: build it first" % (name, build))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", choices=("linux", "wine"))
    parser.add_argument("--linux-build", default=os.path.join(ROOT, "build", "linux-test"))
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "windows-test"))
    parser.add_argument("--program", help="the Linux program (default: found in the Linux build)")
    parser.add_argument("--out", help="folder for table.md and table.json")
    args = parser.parse_args()
    code = own_network_namespace()
    if code is not False:
        return code
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(name, None)

    table = Table()
    try:
        if args.only in (None, "linux"):
            import linux_bench
            build = os.path.abspath(args.linux_build)
            program = args.program or find_program(build, "harrowmark-voice-overlay")
            linux_bench.run(table, build, program, args.quick, DIRECTORY_HOST)
        if args.only in (None, "wine"):
            import wine_bench
            wine_bench.run(table, os.path.abspath(args.windows_build), args.quick)
    finally:
        # What was measured before a failure is still worth seeing.
        write(table, args.out)
    return 0


def write(table, out):
    print(table.render())
    if out:
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "table.md"), "w") as f:
            f.write(table.render(markdown=True) + "\n")
        with open(os.path.join(out, "table.json"), "w") as f:
            json.dump(table.rows, f, indent=1, default=str)


if __name__ == "__main__":
    sys.exit(main())
