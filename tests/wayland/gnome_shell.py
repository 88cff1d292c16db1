"""A headless GNOME Shell of the test's own on Wayland, and its keyboard and
eyes: starts a private system bus and session bus, then the shell on them
(its own virtual monitor, no X server), and answers the test's requests on
standard input, one line each, through the shell's own D-Bus interfaces:

    type TEXT         keys for TEXT, through org.gnome.Mutter.RemoteDesktop
    key NAME          one key: Return, Tab, End, Escape, or alt+LETTER
    windows           one line a window, tab-separated, then "ok":
                      focused hidden width height title
                      (org.gnome.Shell.Introspect)
    shot PATH         the whole screen into PATH (org.gnome.Shell.Screenshot)
    shotwindow PATH   the focused window alone, without its shadows

Each answer ends with a line "ok" or "error TEXT". It first prints
"ready WAYLAND_DISPLAY" once the shell takes keys, or "error TEXT". At the
end of its input it ends the shell and both buses.

    python3 gnome_shell.py GNOME_SHELL DBUS_DAEMON RUNTIME_DIR WIDTHxHEIGHT

RUNTIME_DIR is a fresh 0700 directory: the buses' sockets, the shell's
Wayland socket, its home and its settings go there."""
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WAIT_SECONDS = 60

# A bus of the test's own: anyone of this user may talk to anyone, and no
# service is started on demand (the desktop's daemons are none of the
# test's).
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# No animations (windows are at their place once shown), no key repeat
# (a key held by a slow machine is still one key), no welcome tour.
SETTINGS = """[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/peripherals/keyboard]
repeat=false

[org/gnome/shell]
welcome-dialog-last-shown-version='999'
"""

KEYSYMS = {
    "Return": 0xFF0D,
    "Tab": 0xFF09,
    "End": 0xFF57,
    "Escape": 0xFF1B,
    "Shift_L": 0xFFE1,
    "alt": 0xFFE9,
}

# A well-known name the shell lets call its screenshot and window list.
TRUSTED_NAME = "org.freedesktop.impl.portal.desktop.gnome"

# The shell tells the display manager that its session has started once it
# is done starting up (its overview, shown at start-up, then stays until it
# is closed): the test's system bus plays that display manager. GNOME 50
# registers its display instead (with no arguments), where the manager has
# the method.
DISPLAY_MANAGER = """<node>
  <interface name="org.gnome.DisplayManager.Manager">
    <method name="RegisterSession"><arg type="a{sv}" direction="in"/></method>
    <method name="RegisterDisplay"/>
  </interface>
</node>"""

children = []


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def wait_until(holds, what):
    deadline = time.monotonic() + WAIT_SECONDS
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        result = holds()
        if result:
            return result
        for child in children:
            if child.poll() is not None:
                raise RuntimeError(f"{child.args[0]} ended with status {child.returncode} while waiting for {what}")
        time.sleep(0.05)
    raise RuntimeError(f"no {what} after {WAIT_SECONDS} s")


def start_bus(runtime, kind):
    path = os.path.join(runtime, f"{kind}_bus_socket")
    config = os.path.join(runtime, f"{kind}-bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(kind=kind, path=path))
    log = open(os.path.join(runtime, f"{kind}-bus.log"), "w")
    children.append(subprocess.Popen([sys.argv[2], "--nofork", "--config-file=" + config],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log))
    wait_until(lambda: os.path.exists(path), f"{kind} bus")
    return "unix:path=" + path


def shell_options(shell, size):
    """The options this release's shell has: X11 went from GNOME 49 on."""
    usage = subprocess.run([shell, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True).stdout
    options = ["--headless"]
    for option in ("--wayland", "--no-x11"):
        if option in usage:
            options.append(option)
    return options + ["--virtual-monitor", size]


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


class DisplayManager:
    """Owns the display manager's name on the system bus until the shell has
    registered its session."""

    def __init__(self, address):
        self.registered = False
        self.bus = connect(address)
        info = Gio.DBusNodeInfo.new_for_xml(DISPLAY_MANAGER).interfaces[0]
        self.bus.register_object("/org/gnome/DisplayManager/Manager", info, self.on_call, None, None)
        call(self.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             GLib.Variant("(su)", ("org.gnome.DisplayManager", 4)), "(u)")

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        self.registered = True
        invocation.return_value(None)

    def close(self):
        # The shell's later calls fail at once, with no one here to answer.
        self.bus.close_sync(None)


def start_shell(runtime, session, system):
    home = os.path.join(runtime, "home")
    settings = os.path.join(home, ".config", "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write(SETTINGS)
    # With no display manager the shell cannot lock the screen, and says so
    # once, in a notification over the windows: said already.
    data = os.path.join(home, ".local", "share", "gnome-shell")
    os.makedirs(data)
    open(os.path.join(data, "lock-warning-shown"), "w").close()
    # The input method daemon the shell would start is none of the test's.
    nothing = os.path.join(runtime, "bin")
    os.mkdir(nothing)
    os.symlink("/bin/false", os.path.join(nothing, "ibus-daemon"))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update({
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "DBUS_SESSION_BUS_ADDRESS": session,
        "DBUS_SYSTEM_BUS_ADDRESS": system,
        "GSETTINGS_BACKEND": "keyfile",
        "PATH": nothing + ":" + env.get("PATH", "/usr/bin:/bin"),
        "NO_AT_BRIDGE": "1",
    })
    shell = sys.argv[1]
    log = open(os.path.join(runtime, "gnome-shell.log"), "w")
    children.append(subprocess.Popen([shell] + shell_options(shell, sys.argv[4]), env=env, cwd=home,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log))


def call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 20000, None)


def has_owner(bus, name):
    return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)").unpack()[0]


def allowed(attempt):
    """attempt() once the shell has seen our trusted name; its result."""
    def once():
        try:
            return (attempt(),)
        except GLib.Error as e:
            if "AccessDenied" in str(e) or "not allowed" in str(e):
                return None
            raise
    return wait_until(once, "access to the shell's interfaces")[0]


class Shell:
    def __init__(self, bus):
        self.bus = bus
        path = call(bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                    "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
        self.session = path
        self.remote("Start")
        # The shell makes its virtual keyboard at the first key it is sent.
        self.press(KEYSYMS["Shift_L"])

    def remote(self, method, args=None):
        call(self.bus, "org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
             method, args)

    def press(self, *keysyms):
        for keysym in keysyms:
            self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)))
        for keysym in reversed(keysyms):
            self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)))

    def overview_active(self):
        return call(self.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)").unpack()[0]

    def leave_overview(self):
        """The shell opens in its overview, which would take the keys."""
        call(self.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
             GLib.Variant("(ssv)", ("org.gnome.Shell", "OverviewActive", GLib.Variant("b", False))))
        wait_until(lambda: not self.overview_active(), "end of the overview")

    def type(self, text):
        for c in text:
            if not " " <= c <= "~":
                raise ValueError(f"cannot type {c!r}")
            self.press(ord(c))

    def key(self, name):
        parts = name.split("+")
        self.press(*[KEYSYMS[p] if p in KEYSYMS else ord(p) for p in parts])

    def windows(self):
        found = allowed(lambda: call(self.bus, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                     "org.gnome.Shell.Introspect", "GetWindows", None, "(a{ta{sv}})"))
        lines = []
        for _, props in sorted(found.unpack()[0].items()):
            title = props.get("title", "").replace("\t", " ").replace("\n", " ")
            lines.append("\t".join([str(int(props.get("has-focus", False))), str(int(props.get("is-hidden", False))),
                                    str(props.get("width", 0)), str(props.get("height", 0)), title]))
        return lines

    def shot(self, path, window):
        if window:
            method, args = "ScreenshotWindow", GLib.Variant("(bbbs)", (False, False, False, path))
        else:
            method, args = "Screenshot", GLib.Variant("(bbs)", (False, False, path))
        ok = allowed(lambda: call(self.bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                  "org.gnome.Shell.Screenshot", method, args, "(bs)").unpack()[0])
        if not ok:
            raise RuntimeError(f"{method} failed")


def find_display(runtime):
    for name in sorted(os.listdir(runtime)):
        if name.startswith("wayland-") and "." not in name:
            return name
    return None


def serve(shell):
    for line in sys.stdin:
        command, _, argument = line.rstrip("\n").partition(" ")
        try:
            if command == "type":
                shell.type(argument)
            elif command == "key":
                shell.key(argument)
            elif command == "windows":
                for window in shell.windows():
                    say(window)
            elif command in ("shot", "shotwindow"):
                shell.shot(argument, command == "shotwindow")
            else:
                raise ValueError(f"unknown request {command!r}")
            say("ok")
        except Exception as e:  # the test reads the failure
            say(f"error {e}".replace("\n", " "))


def main():
    runtime = sys.argv[3]
    try:
        system = start_bus(runtime, "system")
        session = start_bus(runtime, "session")
        display_manager = DisplayManager(system)
        start_shell(runtime, session, system)
        bus = connect(session)
        for name in ("org.gnome.Mutter.RemoteDesktop", "org.gnome.Shell", "org.gnome.Shell.Screenshot",
                     "org.gnome.Shell.Introspect"):
            wait_until(lambda: has_owner(bus, name), name)
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             GLib.Variant("(su)", (TRUSTED_NAME, 4)), "(u)")
        display = wait_until(lambda: find_display(runtime), "Wayland socket")
        shell = Shell(bus)
        wait_until(lambda: display_manager.registered, "end of the shell's start-up")
        display_manager.close()
        shell.leave_overview()
        say("ready " + display)
        serve(shell)
    except Exception as e:
        say(f"error {e}".replace("\n", " "))
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


main()
