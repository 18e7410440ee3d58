"""A stand-in desktop portal with the global shortcuts interface, on the
session bus named by DBUS_SESSION_BUS_ADDRESS. It records every call as a
JSON line in LOG and acts on the test's commands, sent as method calls on
/control (interface test.portal.Control).

Needs Debian's python3-dbus and python3-gi: run it with /usr/bin/python3.
Usage: portal.py LOG [--silent]   (--silent: requests never get a response)
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "test.portal.Control"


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


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION)
    def Close(self):
        self.portal.record("Close", self.path)
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, log, silent):
        super().__init__(bus, PATH)
        self.bus = bus
        self.log = log
        self.silent = silent
        self.sessions = {}
        self.bound = None          # the session whose shortcut the user has
        self.bind_answer = (0, "")  # response and trigger of the next bind; "" keeps the preferred one
        self.count = 0

    def record(self, name, *args):
        with open(self.log, "a") as f:
            f.write(json.dumps({"call": name, "args": [plain(a) for a in args]}) + "\n")

    def request(self, sender, options):
        token = str(options.get("handle_token", "t%d" % self.count))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        return Request(self.bus, path), path

    def answer(self, request, response, results):
        if self.silent:
            return
        GLib.timeout_add(20, lambda: (request.Response(dbus.UInt32(response), results), request.remove_from_connection(), False)[-1])

    # ---- the portal's interface -------------------------------------------

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == SHORTCUTS else {}

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.record("CreateSession", options)
        self.count += 1
        request, path = self.request(sender, options)
        session_path = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"),
                                             options.get("session_handle_token", "s%d" % self.count))
        self.sessions[session_path] = Session(self.bus, session_path, self)
        self.answer(request, 0, {"session_handle": dbus.String(session_path)})
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.record("BindShortcuts", session, shortcuts, parent, options)
        request, path = self.request(sender, options)
        response, trigger = self.bind_answer
        if response != 0:
            self.answer(request, response, {})
            return dbus.ObjectPath(path)
        bound = []
        for shortcut_id, properties in shortcuts:
            chosen = trigger or str(properties.get("preferred_trigger", ""))
            bound.append(dbus.Struct((shortcut_id, {"description": properties.get("description", ""),
                                                    "trigger_description": dbus.String(chosen)}),
                                     signature="sa{sv}"))
        self.bound = str(session)
        self.answer(request, 0, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/control")
        self.portal = portal

    def stamp(self):
        return dbus.UInt64(GLib.get_monotonic_time())

    @dbus.service.method(CONTROL)
    def Press(self):
        self.portal.Activated(dbus.ObjectPath(self.portal.bound), "push-to-talk", self.stamp(), {})

    @dbus.service.method(CONTROL)
    def Release(self):
        self.portal.Deactivated(dbus.ObjectPath(self.portal.bound), "push-to-talk", self.stamp(), {})

    @dbus.service.method(CONTROL)
    def CloseSession(self):
        session = self.portal.sessions.pop(self.portal.bound, None)
        if session:
            session.Closed({})
            session.remove_from_connection()

    @dbus.service.method(CONTROL, in_signature="us")
    def SetBindAnswer(self, response, trigger):
        self.portal.bind_answer = (int(response), str(trigger))


def main():
    log = sys.argv[1]
    silent = "--silent" in sys.argv[2:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, log, silent)
    Control(bus, portal)
    name = dbus.service.BusName(SERVICE, bus)  # noqa: F841 (held for the run)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
