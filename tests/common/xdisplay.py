"""A virtual X display for the tests that run a real program."""
import os
import subprocess


def start_xvfb(screen, *arguments):
    """Starts Xvfb on a display number it picks itself (-displayfd: another
    process may hold any fixed number) and returns (process, ":N"). The caller
    stops the process by its PID."""
    read_end, write_end = os.pipe()
    if os.environ.get("OVERLAY_PRIVATE_DISPLAYS"):
        # In a namespace of its own (own_network.sh): the display number is
        # private, the lock file in /tmp is not.
        arguments = ("-nolock", *arguments)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", screen,
                             *arguments],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    try:
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()
