"""A GlobalShortcuts backend for the real portal frontend (xdg-desktop-portal),
on the session bus named by DBUS_SESSION_BUS_ADDRESS: the desktops' own
backends (KDE's, GNOME's) need their compositors, which can't run here. It
plays the desktop: it binds what it is asked for (or what the test chose),
and reports presses, releases, a closed session and a change made in the
desktop's settings on the test's command (method calls on /control,
interface test.portal.Control). Every call from the frontend is recorded as
a JSON line in LOG.

Needs Debian's python3-dbus and python3-gi: run it with /usr/bin/python3.
Usage: portal_backend.py LOG BUS_NAME [--silent]
  (--silent: CreateSession is never answered, as by a desktop that hangs)
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
CONTROL = "test.portal.Control"
SHORTCUT_LIST = "a(sa{sv})"


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return int(value) if isinstance(value, int) else float(value)
    return str(value)


class Session(dbus.service.Object):
    def __init__(self, bus, path, backend):
        super().__init__(bus, path)
        self.path = path
        self.backend = backend

    @dbus.service.method(SESSION)
    def Close(self):
        self.backend.record("Close", self.path)
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION)
    def Closed(self):
        pass


class Backend(dbus.service.Object):
    def __init__(self, bus, log, silent):
        super().__init__(bus, PATH)
        self.bus = bus
        self.log = log
        self.silent = silent
        self.sessions = {}
        self.bound = None           # the session whose shortcut the user has
        self.bind_answer = (0, "")  # response and trigger of the next bind; "" keeps the preferred one
        self.hung = []              # calls never answered (kept so they stay open)

    def record(self, name, *args):
        with open(self.log, "a") as f:
            f.write(json.dumps({"call": name, "args": [plain(a) for a in args]}) + "\n")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == SHORTCUTS else {}

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def CreateSession(self, handle, session_handle, app_id, options, reply=None, error=None):
        self.record("CreateSession", handle, session_handle, app_id, options)
        if self.silent:
            self.hung.append((reply, error))
            return
        self.sessions[str(session_handle)] = Session(self.bus, str(session_handle), self)
        reply(dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(SHORTCUTS, in_signature="oo" + SHORTCUT_LIST + "sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        self.record("BindShortcuts", handle, session_handle, shortcuts, parent_window, options)
        response, trigger = self.bind_answer
        if response != 0:
            return dbus.UInt32(response), dbus.Dictionary({}, signature="sv")
        bound = []
        for shortcut_id, properties in shortcuts:
            chosen = trigger or str(properties.get("preferred_trigger", ""))
            bound.append(self.shortcut(shortcut_id, properties.get("description", ""), chosen))
        self.bound = str(session_handle)
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": dbus.Array(bound, signature="(sa{sv})")},
                                               signature="sv")

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        self.record("ListShortcuts", handle, session_handle)
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": dbus.Array([], signature="(sa{sv})")}, signature="sv")

    @staticmethod
    def shortcut(shortcut_id, description, trigger):
        return dbus.Struct((shortcut_id, dbus.Dictionary({"description": dbus.String(description),
                                                          "trigger_description": dbus.String(trigger)},
                                                         signature="sv")), signature="sa{sv}")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="o" + SHORTCUT_LIST)
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, "/control")
        self.backend = backend

    def stamp(self):
        return dbus.UInt64(GLib.get_monotonic_time() // 1000)

    @dbus.service.method(CONTROL)
    def Press(self):
        self.backend.Activated(dbus.ObjectPath(self.backend.bound), "push-to-talk", self.stamp(),
                               dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL)
    def Release(self):
        self.backend.Deactivated(dbus.ObjectPath(self.backend.bound), "push-to-talk", self.stamp(),
                                 dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL)
    def CloseSession(self):
        session = self.backend.sessions.pop(self.backend.bound, None)
        if session:
            session.Closed()
            session.remove_from_connection()

    @dbus.service.method(CONTROL, in_signature="s")
    def ChangeTrigger(self, trigger):
        """The user gave the shortcut another trigger in the desktop's settings."""
        self.backend.ShortcutsChanged(dbus.ObjectPath(self.backend.bound), dbus.Array(
            [self.backend.shortcut("push-to-talk", "Push to talk", str(trigger))], signature="(sa{sv})"))

    @dbus.service.method(CONTROL, in_signature="us")
    def SetBindAnswer(self, response, trigger):
        self.backend.bind_answer = (int(response), str(trigger))


def main():
    log, name = sys.argv[1], sys.argv[2]
    silent = "--silent" in sys.argv[3:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, log, silent)
    Control(bus, backend)
    held = dbus.service.BusName(name, bus)  # noqa: F841 (held for the run)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
