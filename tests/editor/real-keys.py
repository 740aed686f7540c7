#!/usr/bin/env python3
# The Standalone's window from the keyboard: real X11 key events (xdotool)
# on a bare virtual display. The window is given the input focus as a window
# manager would, then only keys are used: Tab to a knob, the arrows, Home and
# End, Tab to the pad and move it, Shift+Tab back to a program icon, Enter to
# open its menu and choose from it. Then the mouse: a double click resets a
# knob and the wheel moves Gain in whole dB. What the processor ends up with
# is read from the state the Standalone keeps when it is closed; the focus
# ring is read from screenshots.
#
# usage: real-keys.py <Standalone> [folder for screenshots]
import importlib.util
import os
import shutil
import sys
import tempfile
import time

spec = importlib.util.spec_from_file_location("real_mouse", os.path.join(os.path.dirname(__file__), "real-mouse.py"))
rm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rm)
check, run, KNOBS, PAD = rm.check, rm.run, rm.KNOBS, rm.PAD

# Tab stops from the window itself, in reading order.
ORDER = ["about", "options", "mute", "water", "fire", "wind", "user", "X", "Y", "Angle", "Width", "Tune", "Gain",
         "pad"]


def keys(*names):
    run("xdotool", "key", "--delay", "60", *names)
    time.sleep(0.3)


def ring_changed(app, before, after, bounds):
    """How many pixels along a control's ring (2 px outside it) changed."""
    x, y, w, h = bounds
    edge = [(x + i, y - 2) for i in range(4, w - 4)] + [(x + i, y + h + 1) for i in range(4, w - 4)]
    return sum(1 for px, py in edge if before.pixel(app.x + px, app.y + py) != after.pixel(app.x + px, app.y + py))


def main():
    exe = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="real-keys.")
    shots = sys.argv[2] if len(sys.argv) > 2 else os.path.join(scratch, "shots")
    os.makedirs(shots, exist_ok=True)
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    try:
        start = rm.Standalone(exe, home, shots).close()
        app = rm.Standalone(exe, home, shots)
        run("xdotool", "mousemove", 0, 0)  # the pointer away, so nothing is hovered
        run("xdotool", "windowfocus", "--sync", app.window)
        time.sleep(0.3)
        plain = app.shot("keys-plain")

        keys(*["Tab"] * (ORDER.index("X") + 1))
        on_x = app.shot("keys-on-X")
        x_ring = ring_changed(app, plain, on_x, KNOBS["X"][1:])
        check(x_ring > 40, "Tab shows a ring around the X knob (%d pixels)" % x_ring)
        keys("Up", "Up", "Up", "Up", "Up", "shift+Up")  # X: 0.05, then 0.15
        keys("Tab", "End", "Home", "Up", "Up", "Up")  # Y: 1, 0, 0.03
        keys("Tab", "Tab", "End")  # Width to 100 %
        keys("Tab", "Tab", "Home", "Up", "Up")  # Gain: -90 dB, then -88 dB
        keys("Tab", "Right", "Right", "Right", "shift+Down")  # the pad: X 0.18, Y 0.13
        on_pad = app.shot("keys-on-pad")
        pad_ring = ring_changed(app, plain, on_pad, PAD)
        check(pad_ring > 200, "the ring follows to the pad (%d pixels)" % pad_ring)
        check(ring_changed(app, plain, on_pad, KNOBS["X"][1:]) < 10, "and has left the X knob")

        # Back to the fire icon; Enter opens its menu, Down and Enter choose.
        before = rm.top_windows()
        keys(*["shift+Tab"] * (ORDER.index("pad") - ORDER.index("fire")))
        keys("Return")
        time.sleep(0.5)
        menus = rm.top_windows() - before
        check(len(menus) == 1, "Enter on the fire icon opens its menu")
        keys("Down", "Return")
        time.sleep(0.5)
        check(not (rm.top_windows() - before), "Enter in the menu chooses and closes it")

        # The mouse: a real double click resets Width; two wheel notches
        # move Gain two dB.
        _e, x, y, w, h = KNOBS["Width"]
        app.move(x + w // 2, y + 25)
        run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.4)
        _e, x, y, w, h = KNOBS["Gain"]
        app.wheel(x + w // 2, y + 25, 2)
        state = app.close()
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(scratch, ignore_errors=True)

    expected = {"X": 0.18, "Y": 0.13, "Angle": float(start["Angle"]), "Tune": float(start["Tune"]),
                "Width": 0.5, "Gain": (-86 + 90) / 100.0, "Preset": 3}
    for name, value in expected.items():
        got = float(state.get(name, "nan"))
        check(abs(got - value) < 1e-4, "%s is %s after the keys (%s)" % (name, value, got))
    return rm.verdict("the window answered the keyboard")


if __name__ == "__main__":
    sys.exit(main())
