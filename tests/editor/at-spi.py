#!/usr/bin/python3
# What a screen reader finds of the Standalone's window: the accessibility
# tree on a private AT-SPI bus, next to a small GTK window that proves the
# bus answers. Kivander's knobs must be there by name with their values; the
# framework this build uses has no AT-SPI bridge on Linux, and then the
# test says so and checks the GTK window alone.
#
# usage: at-spi.py <Standalone>   (on a display; it starts its own D-Bus session)
import os
import shutil
import subprocess
import sys
import tempfile
import time

KNOBS = ["X", "Y", "Angle", "Width", "Tune", "Gain"]


def in_private_session():
    if os.environ.get("KIVANDER_AT_SPI_SESSION") == "1":
        return True
    env = dict(os.environ, KIVANDER_AT_SPI_SESSION="1")
    env.pop("AT_SPI_BUS_ADDRESS", None)
    sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env))


GTK_WINDOW = r"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
GLib.set_prgname("control")
w = Gtk.Window(title="control window")
box = Gtk.Box()
box.add(Gtk.Label(label="control label"))
box.add(Gtk.Button(label="control button"))
w.add(box)
w.show_all()
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
"""


def tree(accessible, depth=0, limit=12):
    """Every (role, name, value text) under an accessible."""
    found = []
    if accessible is None or depth > limit:
        return found
    try:
        value = None
        try:
            value = accessible.queryValue().currentValue
        except NotImplementedError:
            pass
        try:
            text = accessible.queryText()
            value = text.getText(0, text.characterCount) if value is None else value
        except NotImplementedError:
            pass
        found.append((accessible.getRoleName(), accessible.name, value))
        for i in range(accessible.childCount):
            found += tree(accessible.getChildAtIndex(i), depth + 1, limit)
    except Exception as e:  # an application that went away mid-walk
        print("  (walk stopped: %s)" % e)
    return found


def main():
    in_private_session()
    exe = sys.argv[1]
    launcher = "/usr/libexec/at-spi-bus-launcher"
    bus = subprocess.Popen([launcher, "--launch-immediately"])
    scratch = tempfile.mkdtemp(prefix="at-spi.")
    env = dict(os.environ, HOME=scratch, NO_AT_BRIDGE="0", GTK_A11Y="atspi")
    env.pop("XDG_CONFIG_HOME", None)
    children = []
    failures = []
    try:
        time.sleep(1.0)
        children.append(subprocess.Popen([sys.executable, "-c", GTK_WINDOW], env=env))
        children.append(subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(4.0)  # both windows up and registered

        import pyatspi

        desktop = pyatspi.Registry.getDesktop(0)
        apps = {}
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None:
                apps[app.name] = app
        print("applications on the bus: %s" % sorted(apps))

        gtk = [a for n, a in apps.items() if n == "control"]
        gtk_names = [name for app in gtk for _role, name, _v in tree(app)]
        ok = "control label" in gtk_names and "control button" in gtk_names
        print(("ok    " if ok else "FAIL  ") + "the GTK window shows its label and button on the bus")
        if not ok:
            failures.append("the bus did not show the GTK window")

        running = children[1].poll() is None
        print(("ok    " if running else "FAIL  ") + "the Standalone is running while the bus is read")
        if not running:
            failures.append("the Standalone ended early")
        kivander = [a for n, a in apps.items() if "kivander" in n.lower()]
        if not kivander:
            print("LIMIT the Standalone exposes no application on AT-SPI: the framework's "
                  "accessibility layer has no Linux bridge in this version (its native part is "
                  "built for macOS, iOS, Windows and Android only). The titles, roles and values "
                  "it would expose are checked in editor_tests (Keyboard.EveryControlHasATitleRoleAndValue).")
        else:
            nodes = tree(kivander[0], limit=20)
            for knob in KNOBS:
                hits = [(r, v) for r, n, v in nodes if n == knob]
                ok = any(v not in (None, "") for _r, v in hits)
                print(("ok    " if ok else "FAIL  ") + "the %s knob is on the bus with a value (%s)" % (knob, hits))
                if not ok:
                    failures.append(knob)
    finally:
        for child in children:
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
        bus.terminate()
        bus.wait(timeout=10)
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
