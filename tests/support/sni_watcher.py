#!/usr/bin/python3
"""A StatusNotifierWatcher with a host of its own on the session bus, as KDE
Plasma, GNOME's AppIndicator extension or waybar provide one: tray icons then
register here as StatusNotifierItems instead of looking for an XEmbed tray.

    sni_watcher.py ITEMS-FILE
        Serves org.kde.StatusNotifierWatcher at /StatusNotifierWatcher with a
        host registered, and appends the bus name of each item that registers
        to ITEMS-FILE, one per line. Runs until killed.
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PROPERTIES = ('<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
              '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
              '<property name="ProtocolVersion" type="i" access="read"/>')


class Watcher(dbus.service.Object):
    def __init__(self, bus, items_file):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.items_file = items_file

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its own bus name, or only its object path.
        name = service if not service.startswith("/") else sender
        self.items.append(name)
        with open(self.items_file, "a") as f:
            f.write(name + "\n")
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    # Properties are part of the interface as peers introspect it (Qt reads
    # them through its description).
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s", path_keyword="path",
                         connection_keyword="connection")
    def Introspect(self, path, connection):
        xml = super().Introspect(path, connection)
        return xml.replace('<interface name="%s">' % WATCHER, '<interface name="%s">%s' % (WATCHER, PROPERTIES))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, sys.argv[1])
    # The host first, so that no item ever finds the watcher without one. The
    # names stay owned while the loop runs.
    names = [dbus.service.BusName("org.kde.StatusNotifierHost-%d" % os.getpid(), bus),
             dbus.service.BusName(WATCHER, bus)]
    watcher.StatusNotifierHostRegistered()
    open(sys.argv[1], "a").close()
    GLib.MainLoop().run()
    return names


if __name__ == "__main__":
    main()
