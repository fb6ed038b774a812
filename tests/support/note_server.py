#!/usr/bin/python3
"""A desktop notification service on the session bus, as every desktop's
notification daemon provides one.

    note_server.py NOTES-FILE
        Serves org.freedesktop.Notifications at /org/freedesktop/Notifications
        and appends the body of each note to NOTES-FILE, its line breaks as
        " | ", one note a line. Runs until killed.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, notes_file):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.notes_file = notes_file
        self.count = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        with open(self.notes_file, "a") as f:
            f.write(body.replace("\n", " | ") + "\n")
        self.count += 1
        return self.count

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ["note_server", "tethermon tests", "1", "1.2"]


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])
    name = dbus.service.BusName(NOTIFICATIONS, bus)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main()
