"""Push-to-talk from the desktop's own key bindings: a later start with
--ptt=press, release or toggle tells the running overlay over its
single-instance channel and ends. Under X11 alone (the commands as a shell
runs them), and in a real sway (headless) whose configuration holds the
README's lines, with wtype pressing the key."""
import glob
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

from harness import PROGRAM, WAIT, Session, stop, start_on_driver_page, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
HELD = {"type": "shell/ptt", "held": True}
RELEASED = {"type": "shell/ptt", "held": False}
# The program's single-instance socket in the runtime folder.
CHANNEL = "QuarrystoneVoiceOverlay_SingleInstance"
# sway refuses to run as root: as root the test runs it as nobody, and so
# the overlay whose channel its key bindings reach (the channel is per user).
AS_ROOT = os.getuid() == 0
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if AS_ROOT else []


def send(session, argument, wrapper=()):
    """Runs the program with one --ptt argument as a shell would; returns
    (exit code, standard error's lines)."""
    r = subprocess.run(list(wrapper) + [PROGRAM, argument], env=session.env, capture_output=True, text=True,
                       timeout=WAIT)
    return r.returncode, r.stderr.splitlines()


def quit_overlay(page, proc):
    page.post({"type": "shell/quit"})
    proc.wait(WAIT)


class PttCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def test_each_command_reaches_the_page_as_push_to_talk(self):
        proc, page, _ = start_on_driver_page(self.s)
        self.addCleanup(stop, proc)
        mark = self.s.server.mark()
        steps = [("--ptt=press", HELD), ("--ptt=release", RELEASED), ("--ptt=toggle", HELD),
                 ("--ptt=toggle", RELEASED)]
        for count, (argument, message) in enumerate(steps, 1):
            self.assertEqual(send(self.s, argument), (0, []), argument)
            wait_until(lambda: len(page.messages(mark, "shell/ptt")) >= count, what="the page told " + argument)
            if argument == "--ptt=press":
                # The desktop has the key and X11 never sees it down: the key
                # poll (every 25 ms) must not take the press back.
                time.sleep(0.5)
                page.roundtrip()
            self.assertEqual(page.messages(mark, "shell/ptt")[-1], message, argument)
        page.roundtrip()
        self.assertEqual(page.messages(mark, "shell/ptt"), [m for _, m in steps])
        # A repeated press or a release while released tells the page nothing.
        for argument in ("--ptt=release", "--ptt=press", "--ptt=press"):
            self.assertEqual(send(self.s, argument), (0, []))
        wait_until(lambda: len(page.messages(mark, "shell/ptt")) > 4, what="the last press")
        page.roundtrip()
        self.assertEqual(page.messages(mark, "shell/ptt")[4:], [HELD])
        quit_overlay(page, proc)
        # Every command the README's bindings run is one of those.
        with open(README) as f:
            commands = set(re.findall(r"harrowmark-voice-overlay (--ptt=[a-z]+)", f.read()))
        self.assertEqual(commands, {argument for argument, _ in steps})

    def test_without_an_overlay_ends_with_1_and_one_line_and_starts_none(self):
        mark = self.s.server.mark()
        for argument in ("--ptt=press", "--ptt=release", "--ptt=toggle", "--ptt=loud", "--ptt"):
            code, lines = send(self.s, argument)
            self.assertEqual((code, len(lines)), (1, 1), (argument, lines))
            self.assertIn("no overlay is running" if argument[6:] in ("press", "release", "toggle")
                          else "--ptt=press, --ptt=release or --ptt=toggle", lines[0])
        # No overlay came up in its place: no page asked for, no channel.
        self.assertEqual(self.s.server.since(mark, "load"), [])
        channel = os.path.join(self.s.env["XDG_RUNTIME_DIR"], CHANNEL)
        self.assertFalse(os.path.exists(channel))
        # The socket an overlay that died left behind answers nobody.
        stale = socket.socket(socket.AF_UNIX)
        self.addCleanup(stale.close)
        stale.bind(channel)
        self.addCleanup(os.remove, channel)
        code, lines = send(self.s, "--ptt=press")
        self.assertEqual((code, len(lines)), (1, 1), lines)

    def test_help_and_the_man_page_name_the_commands(self):
        usage = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=WAIT).stdout
        with open(os.path.join(HERE, "..", "..", "res", "linux", "harrowmark-voice-overlay.1")) as f:
            man = f.read().replace("\\-", "-")
        for text in (usage, man):
            for argument in ("--ptt=press", "--ptt=release", "--ptt=toggle"):
                self.assertIn(argument, text)


class SwayKeyBindings(unittest.TestCase):
    """sway 1.7 with the headless backend runs the README's bindsym lines on
    the key wtype presses through its virtual keyboard."""

    def setUp(self):
        self.s = Session()
        self.addCleanup(self.s.close)
        with open(README) as f:
            self.bindings = re.findall(r"^\s*(bindsym .*--ptt=.*)$", f.read(), re.M)
        self.assertEqual(len(self.bindings), 2, "the README's sway lines")
        self.key = self.bindings[0].split()[2]
        # The player's PATH finds the installed program: a copy, not a link,
        # as sway runs the binding's command as nobody, who may not reach
        # into the checkout's folders.
        shutil.copy(PROGRAM, os.path.join(self.s.dir, "bin", "harrowmark-voice-overlay"))
        config = os.path.join(self.s.dir, "sway-config")
        # sway runs its config's exec lines once the config is read: its
        # socket is there earlier, and a key pressed then is bound to nothing.
        ready = os.path.join(self.s.dir, "sway-ready")
        with open(config, "w") as f:
            f.write("xwayland disable\n" + "\n".join(self.bindings) + "\nexec touch %s\n" % ready)
        if AS_ROOT:
            subprocess.run(["chown", "-R", "65534:65534", self.s.dir], check=True, timeout=60)
        self.runtime = self.s.env["XDG_RUNTIME_DIR"]
        env = dict(self.s.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        env.pop("DISPLAY")
        log = open(os.path.join(self.s.dir, "sway.log"), "wb")
        self.sway = subprocess.Popen(NOBODY + ["sway", "-c", config], env=env, stdout=log, stderr=log)
        log.close()
        self.s.procs.append(self.sway)

        def wayland_socket():
            found = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
            return found[0] if found else None
        self.wayland = os.path.basename(wait_until(wayland_socket, what="sway's Wayland socket"))
        wait_until(lambda: os.path.exists(ready), what="sway's bindings")

    def wtype(self, *args):
        env = dict(self.s.env, WAYLAND_DISPLAY=self.wayland)
        env.pop("DISPLAY")
        subprocess.run(["wtype"] + list(args), env=env, check=True, timeout=WAIT)

    def test_the_readme_s_bindings_press_and_release(self):
        proc, page, _ = start_on_driver_page(self.s, wrapper=NOBODY)
        self.addCleanup(stop, proc)
        mark = self.s.server.mark()
        # One virtual keyboard presses and releases: sway runs a release
        # binding for the keyboard that pressed the key. The hold is long
        # beside a command's start, so the release's command comes after.
        self.wtype("-P", self.key, "-s", "4000", "-p", self.key)
        wait_until(lambda: len(page.messages(mark, "shell/ptt")) >= 2, what="the press and release from sway")
        page.roundtrip()
        self.assertEqual(page.messages(mark, "shell/ptt"), [HELD, RELEASED])
        quit_overlay(page, proc)


if __name__ == "__main__":
    unittest.main()
