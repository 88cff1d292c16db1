#!/usr/bin/python3
"""An assistive tool watching one program until it ends, over AT-SPI: it
listens as a screen reader does, walks the whole tree, and records every
event that arrives while the program closes.

    atspi_watch.py [--after-another-tool] PID READY_FILE [TIMEOUT_SECONDS]

Waits until the application with process id PID is on the accessibility bus
with a showing window, registers for the events a screen reader listens to
(object:, window:, focus:), then walks its windows as atspi_dump.py prints
them: the walk has the toolkit make an accessible for every object, the
notebook's pages included. It prints the tree, a line "--", and writes
READY_FILE. With --after-another-tool it first waits until another client
(a screen reader started beside it) has registered for events of its own.
From then on each event is printed as it comes, one a line:

    TYPE<TAB>DETAIL1<TAB>ROLE<TAB>NAME

(ROLE and NAME of the event's source as the event carries them; empty when
the source cannot tell). Exits 0 once the program has ended and every event
it sent has been read, 2 when the application does not appear, 3 when it is
still running after TIMEOUT_SECONDS (default 60), 4 when no other tool
registers within 60 seconds.
"""
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

from atspi_dump import dump, escape, find_app


def others_registered():
    """Whether any client has registered for events: asked of the registry
    on a connection of our own, which registers for none."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    try:
        events = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                               "GetRegisteredEvents", None, GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE,
                               5000, None).unpack()[0]
    finally:
        bus.close_sync(None)
    return len(events) > 0


def describe(source):
    try:
        return source.getRoleName(), source.name or ""
    except Exception:  # a source already gone
        return "", ""


def main():
    args = sys.argv[1:]
    after_another = args[:1] == ["--after-another-tool"]
    if after_another:
        args = args[1:]
    pid = int(args[0])
    ready = args[1]
    timeout = float(args[2]) if len(args) > 2 else 60
    if after_another:
        deadline = time.monotonic() + 60
        while not others_registered():
            if time.monotonic() > deadline:
                print("no other tool registered for events", file=sys.stderr)
                return 4
            time.sleep(0.2)
    # A source that is gone answers with an error at once; one that is busy
    # closing may not answer at all.
    pyatspi.setTimeout(2000, 15000)
    deadline = time.monotonic() + 20
    while True:
        app = find_app(pid)
        if app is not None:
            windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
            showing = [w for w in windows if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
            if showing:
                break
        if time.monotonic() > deadline:
            print("no application with pid %d on the accessibility bus" % pid, file=sys.stderr)
            return 2
        time.sleep(0.1)

    # Events are printed once the tree is: some arrive during the walk.
    result = {"status": 3, "gone": False, "walked": False}

    def on_event(event):
        if event.type.startswith("object:children-changed:remove") and event.source == desktop:
            # The program has left the bus: whatever it sent before has
            # been read.
            if find_app(pid) is None:
                result["gone"] = True
            return
        # The sender, not the source's application: a source made defunct
        # can no longer be asked for one.
        if event.sender != app or not result["walked"]:
            return
        role, name = describe(event.source)
        print("\t".join([event.type, str(event.detail1), role, escape(name)]), flush=True)

    desktop = pyatspi.Registry.getDesktop(0)
    kinds = ["object:children-changed", "object:state-changed", "object:property-change", "window", "focus"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)

    # After the registration: the program has heard of it by the time it
    # answers the walk's first call.
    out = []
    for window in showing:
        dump(window, 0, out)
    print("\n".join(out))
    print("--", flush=True)
    result["walked"] = True
    with open(ready, "w") as f:
        f.write("ready\n")

    stop_at = time.monotonic() + timeout

    def check():
        if result["gone"]:
            result["status"] = 0
        elif time.monotonic() < stop_at:
            return True
        else:
            print("the program is still on the bus", file=sys.stderr)
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(50, check)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return result["status"]


if __name__ == "__main__":
    sys.exit(main())
