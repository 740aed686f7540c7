#!/usr/bin/env python3
# The Standalone's window under a person's mouse: real X11 pointer events
# (xdotool) on a bare virtual display, every control of the window clicked,
# dragged or wheeled, each checked by what it does. What the processor ends
# up with is read from the state the Standalone writes when its close button
# is clicked; what the user sees is read from screenshots (ImageMagick).
#
# usage: real-mouse.py <Standalone> <source tree> [folder for screenshots]
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

EDITOR_W, EDITOR_H = 740, 310

# Window coordinates of the controls.
CATEGORY = {"water": (35, 118), "fire": (35, 154), "wind": (35, 189), "user": (35, 225)}
KNOBS = {  # name: (state element, slider bounds x, y, w, h)
    "X": ("X", 81, 52, 48, 64),
    "Y": ("Y", 133, 52, 48, 64),
    "Angle": ("Angle", 81, 146, 48, 64),
    "Width": ("Width", 133, 146, 48, 64),
    "Tune": ("Tune", 81, 238, 48, 64),
    "Gain": ("Gain", 133, 238, 48, 64),
}
PROGRAM_NAME = (2, 250, 70, 40)
PAD = (475, 46, 250, 250)
SPAT = (208, 46, 250, 250)
ON_SWITCH = (714, 15)
GEAR = (688, 15)
TITLE = (70, 15)
PANEL = 190  # the options panel's left edge

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def verdict(success):
    """The exit status: 1 with the count of failed checks, else 0 and the success line."""
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print(success)
    return 0


def run(*args):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True).stdout


def top_windows():
    """Ids of the root window's mapped children."""
    ids = set()
    for line in run("xwininfo", "-root", "-children").splitlines():
        m = re.match(r"\s+(0x[0-9a-f]+) ", line)
        if m and "IsViewable" in run("xwininfo", "-id", m.group(1)):
            ids.add(m.group(1))
    return ids


def geometry(window):
    info = run("xwininfo", "-id", window)

    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))

    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def juce_base64(text):
    """The framework's own base64 (length, '.', 6 bits a character, lowest first)."""
    size, _, data = text.partition(".")
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = 0
    for i, ch in enumerate(data):
        value |= table.index(ch) << (6 * i)
    size = int(size)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


class Shot:
    """A screenshot of the whole display, as raw RGB."""

    def __init__(self, path):
        run("import", "-window", "root", path)
        self.path = path
        header = run("identify", "-format", "%w %h", path).split()
        self.width, self.height = int(header[0]), int(header[1])
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i : i + 3])

    def region(self, x, y, w, h):
        return [self.pixel(x + i, y + j) for j in range(h) for i in range(w)]


def mean_brightness(pixels):
    return sum(sum(p) for p in pixels) / (3 * len(pixels))


def red_pixels(pixels):
    return sum(1 for r, g, b in pixels if r > 150 and g < 90 and b < 90)


class Standalone:
    def __init__(self, exe, home, shots):
        self.home, self.shots = home, shots
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        env.pop("XDG_CONFIG_HOME", None)
        before = top_windows()
        self.process = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        for _ in range(100):
            new = top_windows() - before
            if new:
                self.window = max(new, key=lambda w: geometry(w)[2] * geometry(w)[3])
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        if self.window is None:
            raise SystemExit("the Standalone opened no window")
        time.sleep(1.5)  # its first paint and the program's first load
        x, y, w, h = geometry(self.window)
        border = (w - EDITOR_W) // 2
        # The editor sits at the bottom of the window, framed on three sides.
        self.x, self.y = x + border, y + h - EDITOR_H - border
        self.frame = (x, y, w, h)
        self.count = 0

    def at(self, x, y):
        return self.x + x, self.y + y

    def move(self, x, y):
        run("xdotool", "mousemove", *self.at(x, y))
        time.sleep(0.15)

    def click(self, x, y):
        self.move(x, y)
        run("xdotool", "click", "1")
        time.sleep(0.3)

    def drag(self, x, y, dx, dy, steps=10):
        self.move(x, y)
        run("xdotool", "mousedown", "1")
        time.sleep(0.1)
        for i in range(1, steps + 1):
            run("xdotool", "mousemove", *self.at(x + dx * i // steps, y + dy * i // steps))
            time.sleep(0.03)
        run("xdotool", "mouseup", "1")
        time.sleep(0.3)

    def wheel(self, x, y, notches):
        self.move(x, y)
        run("xdotool", "click", "--repeat", abs(notches), "--delay", "60", "4" if notches > 0 else "5")
        time.sleep(0.3)

    def shot(self, name):
        self.count += 1
        return Shot(os.path.join(self.shots, "%02d-%s.png" % (self.count, name)))

    def region(self, shot, x, y, w, h):
        return shot.region(self.x + x, self.y + y, w, h)

    def open_menu(self, x, y, what):
        """Clicks (x, y) and returns the menu window that opened, or None."""
        before = top_windows()
        self.click(x, y)
        for _ in range(20):
            new = top_windows() - before
            if new:
                time.sleep(0.2)
                check(True, what + " opens its menu")
                return geometry(new.pop())
            time.sleep(0.1)
        check(False, what + " opens its menu")
        return None

    def choose(self, menu, index, count):
        """Clicks the index-th of a menu's count items (no separators)."""
        x, y, w, h = menu
        item = (h - 4) / count
        run("xdotool", "mousemove", x + w // 2, int(y + 2 + item * (index + 0.5)))
        time.sleep(0.2)
        run("xdotool", "click", "1")
        time.sleep(0.5)

    def close(self):
        """Clicks the window's close button: the Standalone keeps its state and ends."""
        x, y, w, h = self.frame
        title = h - EDITOR_H - 2 * ((w - EDITOR_W) // 2)
        run("xdotool", "mousemove", x + w - title // 2 - 3, y + title // 2 + 1, "click", "1")
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise SystemExit("the Standalone did not end from its close button")
        return self.state()

    def state(self):
        settings = ET.parse(os.path.join(self.home, ".config", "Kivander.settings")).getroot()
        for value in settings.iter("VALUE"):
            if value.get("name") == "filterState":
                data = juce_base64(value.get("val"))
                start, end = data.index(b"<Root"), data.index(b"</Root>") + len(b"</Root>")
                root = ET.fromstring(data[start:end].decode("utf-8"))
                return {child.tag: (child.text or "") for child in root}
        raise SystemExit("no state in the settings")


def main():
    exe, source = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="real-mouse.")
    shots = sys.argv[3] if len(sys.argv) > 3 else os.path.join(scratch, "shots")
    os.makedirs(shots, exist_ok=True)
    home = os.path.join(scratch, "home")
    # A texture of one's own, lower case, loose in the preset folder, and
    # one in a family folder.
    presets = os.path.join(home, ".local", "share", "KIVA", "Presets")
    os.makedirs(os.path.join(presets, "Wind"))
    shutil.copy(os.path.join(source, "presets", "Fire", "Candle.texture"), os.path.join(presets, "hr_edit.texture"))
    shutil.copy(os.path.join(source, "presets", "Wind", "Gale.texture"), os.path.join(presets, "Wind"))
    try:
        categories(exe, home, shots)
        knobs(exe, home, shots)
        other_controls(exe, home, shots)
    finally:
        if len(sys.argv) <= 3:
            shutil.rmtree(scratch, ignore_errors=True)
    return verdict("every control of the window answered the mouse")


def categories(exe, home, shots):
    """Each category icon opens its menu; an item chosen plays and is named."""
    choices = [  # icon, item index, items, program, what the state names
        ("water", 2, 3, "2", None),
        ("fire", 1, 3, "4", None),
        ("wind", 2, 3, "8", None),
        ("user", 2, 4, "9", "hr_edit.texture"),
    ]
    names = []
    for icon, index, count, program, file in choices:
        app = Standalone(exe, home, shots)
        before = app.shot(icon + "-before")
        menu = app.open_menu(*CATEGORY[icon], "the " + icon + " icon")
        if menu is not None:
            look = app.shot(icon + "-menu")
            x, y, w, h = menu
            check(mean_brightness(look.region(x + 2, y + 2, w - 4, h - 4)) < 110, "the %s menu is dark" % icon)
            app.choose(menu, index, count)
        after = app.shot(icon + "-chosen")
        name = app.region(after, *PROGRAM_NAME)
        check(name != app.region(before, *PROGRAM_NAME) and name not in names, "the %s choice is named" % icon)
        names.append(name)
        state = app.close()
        check(state.get("Preset") == program, "the %s choice plays program %s (state: %s)" % (icon, program,
                                                                                           state.get("Preset")))
        if file is not None:
            check(state.get("OtherPresetName", "").endswith("/" + file), "the user choice plays " + file)


def knobs(exe, home, shots):
    """Every knob follows a drag and the wheel; learn mode frames every knob pointed at."""
    start = Standalone(exe, home, shots).close()
    app = Standalone(exe, home, shots)
    for knob, (element, x, y, w, h) in KNOBS.items():
        app.drag(x + w // 2, y + 25, 0, -40)
    dragged = app.close()
    for knob, (element, *_ignored) in KNOBS.items():
        check(float(dragged[element]) > float(start[element]),
              "a drag up turns %s up (%s -> %s)" % (knob, start[element], dragged[element]))

    app = Standalone(exe, home, shots)
    for knob, (element, x, y, w, h) in KNOBS.items():
        app.wheel(x + w // 2, y + 25, -3)
    wheeled = app.close()
    for knob, (element, *_ignored) in KNOBS.items():
        check(float(wheeled[element]) < float(dragged[element]),
              "the wheel turns %s down (%s -> %s)" % (knob, dragged[element], wheeled[element]))

    # Learn mode, switched on in the options panel.
    app = Standalone(exe, home, shots)
    app.click(*GEAR)
    app.click(PANEL + 331, 258)  # "MIDI Learn"
    app.click(PANEL + 10, 300)  # an empty spot closes the panel
    for knob, (element, x, y, w, h) in KNOBS.items():
        app.move(x + w // 2, y + 25)
        time.sleep(0.2)
        shot = app.shot("learn-" + knob)
        framed = [k for k, (_e, kx, ky, _w, kh) in KNOBS.items() if red_pixels(app.region(shot, kx, ky, 3, kh)) > 0]
        check(framed == [knob], "learn mode frames %s under the pointer, and only it (%s)" % (knob, framed))
    app.close()


def other_controls(exe, home, shots):
    """The pad, the speaker display, the switch, the about box and the options panel."""
    app = Standalone(exe, home, shots)
    before = app.state()
    app.drag(PAD[0] + 50, PAD[1] + 60, 100, 120)
    app.drag(SPAT[0] + 125, SPAT[1] + 125, -80, 30)
    app.click(*ON_SWITCH)
    plain = app.shot("plain")
    app.click(*TITLE)
    about = app.shot("about")
    check(app.region(about, 150, 100, 300, 100) != app.region(plain, 150, 100, 300, 100), "the title opens the about box")
    app.click(333, 150)  # the card closes it
    app.click(*GEAR)
    panel = app.shot("options")
    check(app.region(panel, 470, 40, 250, 250) != app.region(plain, 470, 40, 250, 250), "the gear opens the options")
    for what, x, y, index, count in [  # the panel's lists, and the item chosen in each
        ("the output list", PANEL + 410, 84, 1, None),
        ("the random walk type list", PANEL + 384, 153, 2, 3),
        ("the random walk speed list", PANEL + 480, 153, 0, 10),
        ("the MIDI channel list", PANEL + 331, 235, 1, 17),
        ("the random walk switch", PANEL + 480, 130, 1, 2),
    ]:
        menu = app.open_menu(x, y, what)
        if menu is not None:
            if count is None:  # the "Speakers" heading (33 px), then Mono and Stereo in rows of 14 px
                run("xdotool", "mousemove", menu[0] + menu[2] // 2, menu[1] + 2 + 33 + 14 * index + 7, "click", "1")
                time.sleep(0.5)
            else:
                app.choose(menu, index, count)
    app.click(PANEL + 331, 281)  # "Unlearn All": nothing was learnt, nothing to see
    app.click(PANEL + 10, 300)  # an empty spot closes the panel
    closed = app.shot("options-closed")
    check(app.region(closed, 460, 30, 20, 20) != app.region(panel, 460, 30, 20, 20), "an empty spot closes the options")
    after = app.close()
    check((after["X"], after["Y"]) != (before["X"], before["Y"]), "a drag on the pad moves X and Y")
    check((after["Angle"], after["Width"]) != (before["Angle"], before["Width"]),
          "a drag on the speaker display moves Angle and Width")
    check(after["On"] != before["On"], "the switch turns the sound off")
    for element, value in [("idxOutputConfig", "1"), ("randomWalkType", "2"), ("randomWalkSpeedCoef", "0"),
                           ("idxMidiChannel", "1"), ("randomWalkOn", "1")]:
        check(float(after[element]) == float(value) != float(before[element]),
              "the options panel set %s from %s to %s (%s)" % (element, before[element], value, after[element]))


if __name__ == "__main__":
    sys.exit(main())
