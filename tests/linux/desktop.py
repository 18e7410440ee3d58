"""The desktop's real services from Debian's archive, on a private session bus
of a test group's own: a StatusNotifierItem watcher and host
(gtk-sni-tray-standalone), a notification daemon (dunst), the desktop
portal's frontend (xdg-desktop-portal) in front of a GlobalShortcuts backend
of ours (portal_backend.py: GNOME's needs its compositor) or of KDE's own,
and KDE's global shortcut service (kglobalaccel5). The test reaches the program's tray item as a host does: over
D-Bus, through gdbus."""
import json
import os
import re
import shutil
import subprocess

from harness import stop, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# The backend needs Debian's python3-dbus and python3-gi.
SYSTEM_PYTHON = "/usr/bin/python3"
WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_DESKTOP = "overlaytest"
BACKEND = "org.freedesktop.impl.portal.desktop." + PORTAL_DESKTOP
DESKTOP_ENTRY = "harrowmark-voice-overlay"
KGLOBALACCEL = "org.kde.kglobalaccel"
KDE_PORTAL_BACKEND = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
KDE_PORTAL_FILE = "/usr/share/xdg-desktop-portal/portals/kde.portal"
# What dunst files a notice under when its desktop-entry hint names the
# program (a rule below): its history shows the category, not the hint.
ENTRY_CATEGORY = "desktop-entry-of-the-overlay"

# A session bus that starts nothing on demand: each service runs because
# the test started it, with the environment the test gave it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
# One panel along the bottom edge holding the notification area alone.
XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

DUNSTRC = """[global]
    timeout = 0
[overlay]
    desktop_entry = {entry}
    set_category = {category}
""".format(entry=DESKTOP_ENTRY, category=ENTRY_CATEGORY)


class DesktopBus:
    """A private session bus on the session's display; services are started
    on it by the methods below and stopped with it."""

    def __init__(self, session):
        self.session = session
        self.dir = session.dir
        socket = os.path.join(self.dir, "bus")
        self.address = "unix:path=" + socket
        self.procs = []
        config = os.path.join(self.dir, "session-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket))
        try:
            self.spawn(["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config])
            wait_until(lambda: os.path.exists(socket), what="the session bus")
        except BaseException:
            self.close()
            raise

    def start_monitor(self):
        """Records every message on the bus (dbus-monitor), to read the order
        of the program's calls."""
        self.monitor_log = os.path.join(self.dir, "bus-monitor.txt")
        out = open(self.monitor_log, "w")
        self.procs.append(subprocess.Popen(["dbus-monitor", "--address", self.address, "--monitor"],
                                           stdout=out, stderr=subprocess.DEVNULL))
        out.close()
        wait_until(lambda: os.path.getsize(self.monitor_log) > 0, what="the bus monitor")

    def monitored_signals(self, member):
        with open(self.monitor_log) as f:
            return re.findall(r"^signal .*member=%s$" % re.escape(member), f.read(), re.M)

    def monitored_calls(self, destination):
        """The members of the method calls sent to destination, in order."""
        with open(self.monitor_log) as f:
            text = f.read()
        return re.findall(r"^method call .* destination=%s .*member=(\w+)$" % re.escape(destination), text, re.M)

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.session.display, DBUS_SESSION_BUS_ADDRESS=self.address,
                   HOME=self.session.env["HOME"], XDG_RUNTIME_DIR=self.session.env["XDG_RUNTIME_DIR"],
                   XDG_CONFIG_HOME=self.session.env["XDG_CONFIG_HOME"])
        env.pop("XAUTHORITY", None)
        env.update(extra)
        return env

    def spawn(self, argv, **extra):
        log = open(os.path.join(self.dir, os.path.basename(argv[0]) + ".log"), "ab")
        proc = subprocess.Popen(argv, env=self.env(**extra), stdout=log, stderr=log)
        log.close()
        self.procs.append(proc)
        return proc

    def program_env(self, wayland=False, desktop=None):
        env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        if desktop:
            env["XDG_CURRENT_DESKTOP"] = desktop
        if wayland:
            # Any name: the program only looks whether it is set.
            env["WAYLAND_DISPLAY"] = "wayland-test"
        return env

    def names(self):
        out = self.gdbus("call", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                         "-m", "org.freedesktop.DBus.ListNames", check=False)
        return set(re.findall(r"'([^']+)'", out))

    def wait_name(self, name):
        try:
            wait_until(lambda: name in self.names(), what=name + " on the bus")
        except AssertionError as e:
            logs = [f for f in os.listdir(self.dir) if f.endswith(".log")]
            raise AssertionError("%s; services: %s; logs: %s" % (
                e, [p.poll() for p in self.procs],
                {f: open(os.path.join(self.dir, f), errors="replace").read()[-600:] for f in logs}))

    def gdbus(self, *args, check=True):
        r = subprocess.run(["gdbus", args[0], "-a", self.address] + list(args[1:]), capture_output=True,
                           text=True, timeout=20)
        if check and r.returncode != 0:
            raise AssertionError("gdbus %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def call(self, destination, path, method, *args):
        return self.gdbus("call", "-d", destination, "-o", path, "-m", method, "--", *args)

    # ---- the portal -----------------------------------------------------------

    def start_portal(self, silent=False):
        """The portal's frontend, with our backend as the desktop's only one
        (its .portal file names the desktop that XDG_CURRENT_DESKTOP names)."""
        portals = os.path.join(self.dir, "portals")
        os.makedirs(portals, exist_ok=True)
        with open(os.path.join(portals, PORTAL_DESKTOP + ".portal"), "w") as f:
            f.write("[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=%s\n"
                    % (BACKEND, PORTAL_DESKTOP))
        self.portal_log = os.path.join(self.dir, "backend-calls.jsonl")
        argv = [SYSTEM_PYTHON, os.path.join(HERE, "portal_backend.py"), self.portal_log, BACKEND]
        backend = subprocess.Popen(argv + (["--silent"] if silent else []), env=self.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(backend)
        if backend.stdout.readline().strip() != "ready":
            raise AssertionError("the portal backend did not start")
        backend.stdout.close()
        self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], XDG_DESKTOP_PORTAL_DIR=portals,
                   XDG_CURRENT_DESKTOP=PORTAL_DESKTOP)
        self.wait_name(PORTAL)

    def start_kde(self, portal=False):
        """KDE's global shortcut service (kglobalaccel5) on the session's
        display, where it grabs its keys through X11 as on a Plasma X11
        desktop (XTest then presses them); with portal, also the portal's
        frontend in front of KDE's own backend (xdg-desktop-portal-kde),
        which stores its shortcuts in that service."""
        self.spawn(["kglobalaccel5"], QT_QPA_PLATFORM="xcb")
        self.wait_name(KGLOBALACCEL)
        if not portal:
            return
        portals = os.path.join(self.dir, "portals")
        os.makedirs(portals, exist_ok=True)
        shutil.copy(KDE_PORTAL_FILE, portals)
        self.spawn([KDE_PORTAL_BACKEND], QT_QPA_PLATFORM="xcb", XDG_CURRENT_DESKTOP="KDE")
        self.wait_name("org.freedesktop.impl.portal.desktop.kde")
        self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], XDG_DESKTOP_PORTAL_DIR=portals,
                   XDG_CURRENT_DESKTOP="KDE")
        self.wait_name(PORTAL)

    def start_portal_without_shortcuts(self):
        """The portal's frontend with no GlobalShortcuts backend at all, as
        on GNOME before 48."""
        portals = os.path.join(self.dir, "no-portals")
        os.makedirs(portals, exist_ok=True)
        self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], XDG_DESKTOP_PORTAL_DIR=portals,
                   XDG_CURRENT_DESKTOP="GNOME")
        self.wait_name(PORTAL)

    def kde(self, method, *args, path="/kglobalaccel", interface="org.kde.KGlobalAccel"):
        return self.call(KGLOBALACCEL, path, interface + "." + method, *args)

    def backend_calls(self, name=None):
        try:
            with open(self.portal_log) as f:
                calls = [json.loads(line) for line in f]
        except FileNotFoundError:
            return []
        return [c for c in calls if name is None or c["call"] == name]

    def control(self, method, *args):
        self.call(BACKEND, "/control", "test.portal.Control." + method, *args)

    # ---- the notification area and notices --------------------------------

    def start_notification_area(self, host="gtk-sni-tray"):
        """A StatusNotifierItem watcher and host, and dunst: the program must
        find the watcher when it makes its icon. The host is
        gtk-sni-tray-standalone (behind status-notifier-watcher), or xfce4-panel with
        its notification area plugin (watcher and host in one; its settings
        daemon first, which a desktop's bus would start on demand)."""
        self.host = host
        if host == "xfce4-panel":
            folder = os.path.join(self.session.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
                f.write(XFCE_PANEL)
            self.spawn([XFCONFD])
            self.wait_name("org.xfce.Xfconf")
        self.start_tray()
        rc = os.path.join(self.dir, "dunstrc")
        with open(rc, "w") as f:
            f.write(DUNSTRC)
        self.spawn(["dunst", "-config", rc])
        self.wait_name(NOTIFICATIONS)

    def start_tray(self):
        """The watcher and the host, once the watcher has the host: Qt 6.4
        takes the D-Bus way for a program's icon only when a host is
        registered as the icon is made, and keeps to its choice for the
        rest of the run."""
        if self.host == "xfce4-panel":
            self.tray = [self.spawn(["xfce4-panel", "--disable-wm-check"])]
        else:
            # The watcher apart and first: gtk-sni-tray's own (--watcher)
            # races its host, which ends at once when it asks too early.
            self.tray = [self.spawn(["status-notifier-watcher"])]
            self.wait_name(WATCHER)
            self.tray.append(self.spawn(["gtk-sni-tray-standalone", "--bottom"]))
        self.wait_name(WATCHER)
        # Unchecked: a watcher may own its name before it serves its object.
        wait_until(lambda: "true" in self.gdbus("call", "-d", WATCHER, "-o", "/StatusNotifierWatcher", "-m",
                                                "org.freedesktop.DBus.Properties.Get", "--", WATCHER,
                                                "IsStatusNotifierHostRegistered", check=False),
                   what="the host's registration with the watcher")

    def stop_tray(self):
        """The desktop's tray ends (a panel that crashed or was quit), watcher
        and host."""
        for proc in reversed(self.tray):
            stop(proc)
            self.procs.remove(proc)
        wait_until(lambda: WATCHER not in self.names(), what="the watcher gone")

    def restart_tray(self):
        """The desktop's tray ends and starts again, watcher and host."""
        self.stop_tray()
        self.start_tray()

    def items(self):
        out = self.call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                        WATCHER, "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", out)

    def notices(self):
        """What dunst received, oldest first: shown notices are closed so
        that its history holds them."""
        subprocess.run(["dunstctl", "close-all"], env=self.env(), timeout=10, check=True)
        out = subprocess.run(["dunstctl", "history"], env=self.env(), capture_output=True, text=True,
                             timeout=10, check=True).stdout
        entries = json.loads(out)["data"][0]
        return [{k: v["data"] for k, v in n.items()} for n in reversed(entries)]

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)


class TrayItem:
    """The program's StatusNotifierItem, driven as a host drives it."""

    def __init__(self, bus, name):
        self.bus = bus
        self.name, _, path = name.partition("/")
        self.path = "/" + path if path else "/StatusNotifierItem"

    def prop(self, name):
        return self.bus.call(self.name, self.path, "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierItem", name)

    def string(self, name):
        return re.search(r"<(?:objectpath )?'(.*)'>", self.prop(name)).group(1)

    def item_call(self, method, *args):
        return self.bus.call(self.name, self.path, "org.kde.StatusNotifierItem." + method, *args)

    def menu_path(self):
        return re.search(r"objectpath '([^']+)'", self.prop("Menu")).group(1)

    def menu_call(self, method, *args):
        return self.bus.call(self.name, self.menu_path(), "com.canonical.dbusmenu." + method, *args)

    def menu(self, announce=True):
        """The menu's entries as (id, label or "-" for a separator), read
        with GetLayout after AboutToShow, as most hosts do (announce=False:
        without it, as the hosts that skip the optional call)."""
        if announce:
            self.menu_call("AboutToShow", "0")
        layout = self.menu_call("GetLayout", "0", "-1", "@as []")
        entries = []
        for m in re.finditer(r"<\((\d+), \{([^}]*)\}", layout):
            props = m.group(2)
            label = re.search(r"'label': <'([^']*)'>", props)
            entries.append((int(m.group(1)), "-" if "'separator'" in props else label.group(1) if label else ""))
        return entries

    def click(self, label, announce=True):
        entry = next(i for i, text in self.menu(announce) if text == label)
        self.menu_call("Event", str(entry), "clicked", "<0>", "0")
