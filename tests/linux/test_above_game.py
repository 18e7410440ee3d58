"""The overlay above a focused fullscreen game on the X11 window managers
players run, each the real one from Debian with a compositor: at its saved
place, translucent at the page's opacity, still above after the player
clicks into the game, and taking the page's keys when the player clicks
into it. Judged from screenshots: the driver page is of one colour, the
game of another, so a pixel inside the overlay's box tells shown,
translucent or covered."""
import glob
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

from harness import HERE, WAIT, Page, Session, find_window, run_x, start_group, stop, wait_until, window_info

GAME = (0, 192, 0)  # fullscreen_game.py's colour
PAGE = (0x20, 0x30, 0x40)  # the driver page's background
OPACITY = 0.5
SAVED = (200, 120)
I3_CONFIG = "# i3's defaults, without its first-run wizard\n"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
TRAYER = ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"]


def blend(top, bottom, alpha):
    return tuple(round(t * alpha + b * (1 - alpha)) for t, b in zip(top, bottom))


def near(a, b, tolerance=6):
    return a is not None and all(abs(x - y) <= tolerance for x, y in zip(a, b))


def screenshot(argv, env, path):
    """argv writes a screenshot to path; a half-written one is never read."""
    partial = path + ".part.png"
    try:
        subprocess.run(argv + [partial], env=env, capture_output=True, timeout=WAIT)
    except subprocess.TimeoutExpired:
        return
    if os.path.exists(partial):
        os.replace(partial, path)


def x_env(display):
    env = dict(os.environ, DISPLAY=display)
    env.pop("XAUTHORITY", None)
    return env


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
        # kwin_x11 with xcompmgr, and with its own compositor (OpenGL on
        # Mesa's software renderer here).
        "kwin_x11": (["kwin_x11", "--replace"], {"KWIN_COMPOSE": "N"}, False),
        "kwin_x11_composited": (["kwin_x11", "--replace"], {}, True),
    }


def start_x11_manager(s, name):
    """The manager on the session's Xvfb; returns the X clients'
    environment and a screenshot taker (what the compositor shows)."""
    argv, extra, own_compositor = window_managers(s.dir)[name]
    if own_compositor:
        for proc in s.procs:
            if proc.args == ["xcompmgr"]:
                stop(proc)
    env = dict(os.environ, DISPLAY=s.display, HOME=s.env["HOME"], XDG_CONFIG_HOME=s.env["XDG_CONFIG_HOME"],
               XDG_RUNTIME_DIR=s.env["XDG_RUNTIME_DIR"], **extra)
    env.pop("XAUTHORITY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    log_path = os.path.join(s.dir, name + ".log")
    log = open(log_path, "wb")
    manager = start_group(argv, env=env, stdout=log, stderr=log)
    s.procs.append(manager)
    log.close()
    try:
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in s.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                   what=name + " running")
    except AssertionError as error:
        # Seen once on a busy machine, xfwm4: what it said is the lead.
        state = "still running" if manager.poll() is None else "ended with %s" % manager.returncode
        with open(log_path, errors="replace") as f:
            raise AssertionError("%s (%s; its output: %r)" % (error, state, f.read()[-2000:])) from None
    env.pop("KWIN_COMPOSE", None)
    # The tray once the manager (and its compositor) runs, before the
    # overlay: started with the display it was at times missing by then,
    # under kwin_x11's own compositor, and the overlay without a tray is a
    # managed window, which KWin covers.
    s.procs.append(subprocess.Popen(TRAYER, env=x_env(s.display), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
    wait_until(lambda: s.x("xdotool", "search", "--class", "trayer").split(), what="the tray")

    def click(x, y):
        s.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def type_key(key):
        s.x("xdotool", "type", key)
    return env, lambda path: screenshot(["import", "-window", "root"], x_env(s.display), path), click, type_key, None


def start_sway(s):
    """sway 1.7 headless (as nobody: it refuses root) with XWayland, and an
    XEmbed tray on it; the session's display becomes XWayland's."""
    config = os.path.join(s.dir, "sway-config")
    display_file = os.path.join(s.dir, "xwayland-display")
    with open(config, "w") as f:
        f.write("xwayland force\nexec sh -c 'echo $DISPLAY > %s'\n" % display_file)
    subprocess.run(["chown", "-R", "65534:65534", s.dir], check=True, timeout=60)
    os.chmod(s.dir, 0o755)
    runtime = s.env["XDG_RUNTIME_DIR"]
    env = dict(s.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
    env.pop("DISPLAY")
    log = open(os.path.join(s.dir, "sway.log"), "wb")
    s.procs.append(start_group(NOBODY + ["sway", "-c", config], env=env, stdout=log, stderr=log))
    log.close()

    def written():
        try:
            with open(display_file) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None
    display = wait_until(written, what="sway's XWayland display")
    wayland = os.path.basename(wait_until(
        lambda: [p for p in glob.glob(os.path.join(runtime, "wayland-*")) if not p.endswith(".lock")],
        what="sway's Wayland socket")[0])
    xenv = dict(os.environ, DISPLAY=display)
    xenv.pop("XAUTHORITY", None)
    # XWayland lets in its own user only: the test's clients run as root.
    wait_until(lambda: subprocess.run(NOBODY + ["xhost", "+si:localuser:root"], env=xenv, capture_output=True,
                                      timeout=WAIT).returncode == 0, what="XWayland answering")
    s.display = s.env["DISPLAY"] = display
    s.procs.append(subprocess.Popen(TRAYER, env=xenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_until(lambda: s.x("xdotool", "search", "--class", "trayer").split(), what="the tray")
    grim_env = dict(s.env, WAYLAND_DISPLAY=wayland)
    grim_env.pop("DISPLAY")

    def shoot(path):
        # grim writes as nobody, into a folder of nobody's.
        screenshot(NOBODY + ["grim"], grim_env, path)

    # sway's headless seat has no pointer: clicks go in through XWayland's
    # XTest, which sway's focus never hears of ("seat - cursor press" moves
    # no focus either), and the X focus the program takes on the click is
    # put back on the game by sway's XWayland window manager: keys typed
    # through sway's keyboard (wtype) reach the game, so the page's keys
    # aren't typed here (type_key None).
    def click(x, y):
        s.x("xdotool", "mousemove", str(x), str(y), "click", "1")
    # The overlay runs as root, and Qt refuses a runtime folder of another
    # user's for /tmp/runtime-root, which every such run on the machine
    # shares: a second overlay there hands over to the first and ends. It
    # gets one of its own; the native game finds sway by the socket's path.
    own_runtime = os.path.join(s.dir, "overlay-runtime")
    os.makedirs(own_runtime, mode=0o700)
    s.env["XDG_RUNTIME_DIR"] = own_runtime
    return xenv, shoot, click, None, os.path.join(runtime, wayland)


def start_kwin_wayland(s):
    """KWin on Wayland with XWayland, nested in the session's Xvfb: its
    window there is its output, and input sent to that window is KWin's own
    (its seat decides the focus). Debian's binary carries a file capability
    that a sandbox may refuse at exec: a copy runs without it."""
    kwin = os.path.join(s.dir, "kwin_wayland")
    shutil.copy("/usr/bin/kwin_wayland", kwin)
    display_file = os.path.join(s.dir, "xwayland-display")
    outer = s.display
    env = dict(s.env, DISPLAY=outer)
    log = open(os.path.join(s.dir, "kwin.log"), "wb")
    s.procs.append(start_group(
        ["dbus-run-session", "--", kwin, "--xwayland", "--x11-display", outer, "--socket", "wayland-kwin",
         "--width", "1280", "--height", "800", "sh -c 'echo $DISPLAY > %s; exec sleep infinity'" % display_file],
        env=env, stdout=log, stderr=log))
    log.close()
    display = wait_until(lambda: read_text(display_file), what="KWin's XWayland display")
    s.display = s.env["DISPLAY"] = display
    xenv = dict(os.environ, DISPLAY=display)
    xenv.pop("XAUTHORITY", None)
    s.procs.append(subprocess.Popen(TRAYER, env=xenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_until(lambda: s.x("xdotool", "search", "--class", "trayer").split(), what="the tray")

    # The cursor moves there, then does what is asked (a click by default).
    def click(x, y, *action):
        run_x(outer, ["xdotool", "mousemove", str(x), str(y)] + list(action or ("click", "1")))

    def type_key(key):
        run_x(outer, ["xdotool", "type", key])
    return xenv, lambda path: screenshot(["import", "-window", "root"], x_env(outer), path), click, type_key, \
        "wayland-kwin"


def start_mutter(s):
    """mutter (GNOME's compositor) on Wayland with XWayland, nested in the
    session's Xvfb; input sent to its window there is mutter's own."""
    outer = s.display
    env = dict(s.env, DISPLAY=outer, MUTTER_DEBUG_DUMMY_MODE_SPECS="1280x800")
    log_path = os.path.join(s.dir, "mutter.log")
    log = open(log_path, "wb")
    s.procs.append(start_group(
        ["dbus-run-session", "--", "mutter", "--nested", "--wayland", "--wayland-display", "wayland-mutter"],
        env=env, stdout=log, stderr=log))
    log.close()
    display = wait_until(lambda: re.findall(r"Using public X11 display (:\d+)", read_text(log_path) or ""),
                         what="mutter's XWayland display")[0]
    cookie = wait_until(lambda: glob.glob(os.path.join(s.env["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*")),
                        what="mutter's XWayland cookie")[0]
    # The test's X clients have no cookie: XWayland lets root in by name.
    wait_until(lambda: subprocess.run(["xhost", "+si:localuser:root"], env=dict(os.environ, DISPLAY=display,
                                      XAUTHORITY=cookie), capture_output=True, timeout=WAIT).returncode == 0,
               what="XWayland answering")
    s.display = s.env["DISPLAY"] = display
    xenv = dict(os.environ, DISPLAY=display)
    xenv.pop("XAUTHORITY", None)
    s.procs.append(subprocess.Popen(TRAYER, env=xenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_until(lambda: s.x("xdotool", "search", "--class", "trayer").split(), what="the tray")

    def click(x, y):
        run_x(outer, ["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def type_key(key):
        run_x(outer, ["xdotool", "type", key])
    return xenv, lambda path: screenshot(["import", "-window", "root"], x_env(outer), path), click, type_key, \
        "wayland-mutter"


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


class AboveAFullscreenGame(unittest.TestCase):
    def run_desktop(self, name, native=False, toggle_topmost=False, drag=False):
        s = Session()
        self.addCleanup(s.close)
        starts = {"sway": start_sway, "kwin_wayland": start_kwin_wayland, "mutter": start_mutter}
        env, shoot, click, type_key, wayland = starts[name](s) if name in starts else start_x11_manager(s, name)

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

        # The game starts once the overlay runs, as a player's does: an X11
        # one (as a Proton game is), or a native Wayland one: foot of the
        # game's colour, which tells nothing of its clicks, or on KWin, where
        # foot 1.13 dies nested (SIGFPE), a Qt one of ours that tells them.
        game_says = []
        if native:
            wayland_env = dict(env, WAYLAND_DISPLAY=wayland, XDG_RUNTIME_DIR=s.env["XDG_RUNTIME_DIR"],
                               QT_QPA_PLATFORM="wayland")
            wayland_env.pop("DISPLAY", None)
        if native and name != "kwin_wayland":
            s.procs.append(subprocess.Popen(
                ["foot", "--fullscreen", "-o", "colors.background=%02x%02x%02x" % GAME, "sleep", "infinity"],
                env=wayland_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

            def game_said(word, since=0):
                return len(game_says)
        else:
            argv, game_env = ([os.environ["OVERLAY_WAYLAND_GAME"]], wayland_env) if native else \
                ([sys.executable, os.path.join(HERE, "fullscreen_game.py")], env)
            game = subprocess.Popen(argv, env=game_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    text=True)
            s.procs.append(game)
            threading.Thread(target=lambda: game_says.extend(line.strip() for line in game.stdout),
                             daemon=True).start()

            def game_said(word, since=0):
                wait_until(lambda: word in game_says[since:], what="the game saying " + word)
                return len(game_says)

            game_said("mapped")
            # Tk's toplevel is one of the windows of its class: the one that
            # asks for the fullscreen state.
            wait_until(lambda: native or any("_NET_WM_STATE_FULLSCREEN" in s.x("xprop", "-id", w, "_NET_WM_STATE")
                                             for w in s.x("xdotool", "search", "--class", "fullscreen-game").split()),
                       what="the game fullscreen")

        # Below the page's text, inside the box; a pixel of the game; and
        # one just above the box, where a title bar or frame would be.
        inside = (info["x"] + info["width"] // 2, info["y"] + info["height"] - 20)
        outside = (info["x"] + info["width"] + 100, info["y"] + info["height"] + 100)
        above = (info["x"] + 20, info["y"] - 3)
        # Clicks into the game land here, away from the pixels looked at:
        # a nested compositor draws its cursor into the screenshot.
        game_spot = (outside[0] + 200, outside[1] + 100)
        overlay_spot = (info["x"] + 60, info["y"] + info["height"] - 60)
        translucent = blend(PAGE, GAME, OPACITY)
        shot = os.path.join(s.dir, "screen.png")

        def click_into_game():
            heard = len(game_says)
            click(*game_spot)
            game_said("click", heard)

        def looks(step):
            def shown():
                shoot(shot)
                pixels = [pixel(shot, *p) for p in (inside, outside, above)]
                return pixels if near(pixels[0], translucent) and near(pixels[1], GAME) and near(pixels[2], GAME) \
                    else None
            try:
                wait_until(shown, what="the overlay translucent above the game " + step)
            except AssertionError:
                raise AssertionError("%s: inside, beside, above the box %s, not %s above the game %s" % (
                    name, [pixel(shot, *p) for p in (inside, outside, above)], translucent, step))

        looks("once shown")
        # The player clicks into the game, which takes the focus.
        click_into_game()
        looks("after a click into the game")

        # A click into the overlay, then typing: the page gets the click,
        # through the faded surface, and the keys.
        if type_key is None:
            return self.end(proc, page)
        page.command(do="run", code="document.addEventListener('keydown', "
                                    "(e) => report({event: 'key', key: e.key})); "
                                    "document.addEventListener('mousedown', () => report({event: 'mousedown'}))")
        page.roundtrip()
        mark = s.server.mark()
        click(*overlay_spot)
        s.server.wait_report(mark, lambda r: r.get("event") == "mousedown", "the click reaching the page")

        def keys():
            return [r["key"] for r in s.server.since(mark, "key")]

        # The focus moves once the program has seen the click: type until a
        # key arrives, then the rest.
        wait_until(lambda: keys() or type_key("o"), what="a key reaching the page")
        type_key("k")
        wait_until(lambda: keys()[-1:] == ["k"], what="the page's next key")
        self.assertEqual(set(keys()), {"o", "k"})
        looks("after a click into it")

        click_into_game()
        looks("after the player clicked back into the game")

        # "Always on top" off: the game, clicked, covers the overlay; on
        # again: above it once more.
        if toggle_topmost:
            page.post({"type": "shell/set-always-on-top", "value": False})
            page.roundtrip()
            click_into_game()

            def covered():
                shoot(shot)
                return near(pixel(shot, *inside), GAME)
            wait_until(covered, what="the game above the overlay with always on top off")
            page.post({"type": "shell/set-always-on-top", "value": True})
            looks("with always on top on again")
            click_into_game()
            looks("with always on top on again, after a click into the game")

        # The page asks for a drag while the button is down: the overlay
        # follows the cursor, and its new place is saved.
        if drag:
            click(*overlay_spot, "mousedown", "1")
            page.post({"type": "shell/drag"})
            page.roundtrip()
            for step in range(1, 11):
                click(overlay_spot[0] + 10 * step, overlay_spot[1] + 5 * step, "sleep", "0.05")
            click(overlay_spot[0] + 100, overlay_spot[1] + 50, "mouseup", "1")
            moved = (SAVED[0] + 100, SAVED[1] + 50)
            wait_until(lambda: (window_info(s, wid)["x"], window_info(s, wid)["y"]) == moved,
                       what="the overlay dragged")
            wait_until(lambda: (s.settings().get("win_x"), s.settings().get("win_y")) == tuple(map(str, moved)),
                       what="the dragged place saved")
        self.end(proc, page)

    def end(self, proc, page):
        page.post({"type": "shell/quit"})
        self.assertEqual(proc.wait(WAIT), 0)



class OnX11WindowManagers(AboveAFullscreenGame):
    def test_openbox(self):
        self.run_desktop("openbox")

    def test_xfwm4(self):
        self.run_desktop("xfwm4")

    def test_i3(self):
        self.run_desktop("i3")

    def test_kwin_x11(self):
        self.run_desktop("kwin_x11")

    def test_kwin_x11_composited(self):
        self.run_desktop("kwin_x11_composited")


class OnWaylandCompositors(AboveAFullscreenGame):
    """The overlay runs through their XWayland."""

    def test_kwin_wayland(self):
        self.run_desktop("kwin_wayland", toggle_topmost=True, drag=True)

    def test_kwin_wayland_native(self):
        self.run_desktop("kwin_wayland", native=True)

    def test_mutter(self):
        self.run_desktop("mutter")

    def test_mutter_native(self):
        self.run_desktop("mutter", native=True)

    # sway composites an XWayland window by its own alpha alone, whatever
    # its _NET_WM_WINDOW_OPACITY says: the overlay paints its page faded.
    def test_sway(self):
        self.run_desktop("sway")

    def test_sway_native(self):
        self.run_desktop("sway", native=True)


def pixel(path, x, y):
    try:
        r = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                           capture_output=True, text=True, timeout=WAIT)
    except subprocess.TimeoutExpired:
        return None
    m = re.search(r"\((\d+),(\d+),(\d+)", r.stdout)
    return tuple(int(v) for v in m.groups()) if m else None


if __name__ == "__main__":
    unittest.main()
