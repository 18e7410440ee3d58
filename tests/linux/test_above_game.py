"""The overlay above a focused fullscreen game on the X11 window managers
players run, each the real one from Debian with a compositor: at its saved
place, translucent at the page's opacity, still above after the player
clicks into the game, and taking the page's keys when the player clicks
into it. Judged from screenshots: the driver page is of one colour, the
game of another, so a pixel inside the overlay's box tells shown,
translucent or covered."""
import os
import re
import subprocess
import sys
import unittest

from harness import HERE, Page, Session, find_window, stop, wait_until, window_info

GAME = (0, 192, 0)  # fullscreen_game.py's colour
PAGE = (0x20, 0x30, 0x40)  # the driver page's background
OPACITY = 0.5
SAVED = (200, 120)
I3_CONFIG = "# i3's defaults, without its first-run wizard\n"


def blend(top, bottom, alpha):
    return tuple(round(t * alpha + b * (1 - alpha)) for t, b in zip(top, bottom))


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def window_managers(directory):
    """name -> (argv, environment, own compositor): each manager with the
    compositor it is used with (xcompmgr unless it brings its own)."""
    i3_config = os.path.join(directory, "i3.conf")
    with open(i3_config, "w") as f:
        f.write(I3_CONFIG)
    return {
        "openbox": (["openbox", "--sm-disable", "--config-file", os.path.join(HERE, "openbox-rc.xml")], {}, False),
        # xfwm4 keeps its settings on a session bus, and composites itself.
        "xfwm4": (["dbus-run-session", "--", "xfwm4"], {}, True),
        "i3": (["i3", "-c", i3_config], {}, False),
        # KWin's own compositor needs OpenGL; xcompmgr composites instead.
        "kwin_x11": (["kwin_x11", "--replace"], {"KWIN_COMPOSE": "N"}, False),
    }


class AboveAFullscreenGame(unittest.TestCase):
    def run_desktop(self, name):
        s = Session(tray=True)
        self.addCleanup(s.close)
        argv, extra, own_compositor = window_managers(s.dir)[name]
        if own_compositor:
            for proc in s.procs:
                if proc.args == ["xcompmgr"]:
                    stop(proc)
        env = dict(os.environ, DISPLAY=s.display, HOME=s.env["HOME"], XDG_CONFIG_HOME=s.env["XDG_CONFIG_HOME"],
                   XDG_RUNTIME_DIR=s.env["XDG_RUNTIME_DIR"], **extra)
        env.pop("XAUTHORITY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        log = open(os.path.join(s.dir, name + ".log"), "wb")
        s.procs.append(subprocess.Popen(argv, env=env, stdout=log, stderr=log))
        log.close()
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in s.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                   what=name + " running")

        os.makedirs(os.path.dirname(s.settings_path))
        with open(s.settings_path, "w") as f:
            f.write("win_x=%d\nwin_y=%d\n" % SAVED)
        mark = s.server.mark()
        proc = s.start()
        page = Page(s)
        page.wait_load(mark)
        page.wait_message(mark, "shell/hello")
        page.post({"type": "shell/set-opacity", "value": OPACITY})
        page.roundtrip()
        wid = wait_until(lambda: find_window(s, proc.pid), what="the overlay window")
        info = window_info(s, wid)
        self.assertEqual((info["x"], info["y"]), SAVED, "at its saved place")
        self.assertRegex(s.x("xprop", "-id", str(wid), "GAMESCOPE_EXTERNAL_OVERLAY"), r"\(CARDINAL\) = 1$")

        # The game starts once the overlay runs, as a player's does.
        game = subprocess.Popen([sys.executable, os.path.join(HERE, "fullscreen_game.py")], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        s.procs.append(game)
        self.addCleanup(game.stdout.close)
        game_says = []

        def game_said(word):
            # Lines arrive in order; the test waits for each it expects.
            while word not in game_says:
                game_says.append(game.stdout.readline().strip())
            return True

        game_said("mapped")
        game_window = wait_until(lambda: s.x("xdotool", "search", "--class", "fullscreen-game").split(),
                                 what="the game's window")[-1]
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in s.x("xprop", "-id", game_window, "_NET_WM_STATE"),
                   what="the game fullscreen")

        # Below the page's text, inside the box; and a pixel of the game.
        inside = (info["x"] + info["width"] // 2, info["y"] + info["height"] - 20)
        outside = (info["x"] + info["width"] + 100, info["y"] + info["height"] + 100)
        translucent = blend(PAGE, GAME, OPACITY)
        shot = os.path.join(s.dir, "screen.png")

        def looks(step):
            def shown():
                s.x("import", "-window", "root", shot)
                pixels = [pixel(shot, *p) for p in (inside, outside)]
                return pixels if near(pixels[0], translucent) and near(pixels[1], GAME) else None
            try:
                wait_until(shown, what="the overlay translucent above the game " + step)
            except AssertionError:
                raise AssertionError("%s: %s, not %s above the game %s" % (
                    name, [pixel(shot, *p) for p in (inside, outside)], translucent, step))

        looks("once shown")
        # The player clicks into the game, which takes the focus.
        s.x("xdotool", "mousemove", str(outside[0]), str(outside[1]), "click", "1")
        game_said("click")
        looks("after a click into the game")

        # A click into the overlay, then typing: the page gets the keys.
        page.command(do="run", code="document.addEventListener('keydown', "
                                    "(e) => report({event: 'key', key: e.key}))")
        page.roundtrip()
        mark = s.server.mark()
        s.x("xdotool", "mousemove", str(inside[0]), str(inside[1]), "click", "1")

        def keys():
            return [r["key"] for r in s.server.since(mark, "key")]

        # The focus moves once the program has seen the click: type until a
        # key arrives, then the rest.
        wait_until(lambda: keys() or s.x("xdotool", "type", "o"), what="a key reaching the page")
        s.x("xdotool", "type", "k")
        wait_until(lambda: keys()[-1:] == ["k"], what="the page's next key")
        self.assertEqual(set(keys()), {"o", "k"})
        looks("after a click into it")

        s.x("xdotool", "mousemove", str(outside[0]), str(outside[1]), "click", "1")
        game_says.clear()
        game_said("click")
        looks("after the player clicked back into the game")
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(30), 0)

    def test_openbox(self):
        self.run_desktop("openbox")

    def test_xfwm4(self):
        self.run_desktop("xfwm4")

    def test_i3(self):
        self.run_desktop("i3")

    def test_kwin_x11(self):
        self.run_desktop("kwin_x11")


def pixel(path, x, y):
    r = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                       capture_output=True, text=True, timeout=20)
    m = re.search(r"\((\d+),(\d+),(\d+)", r.stdout)
    return tuple(int(v) for v in m.groups()) if m else None


if __name__ == "__main__":
    unittest.main()
