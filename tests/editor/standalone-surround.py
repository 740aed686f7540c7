#!/usr/bin/env python3
# The Standalone on a device with 16 outputs: a JACK server of its own with
# a dummy back end (no sound card needed), chosen in the Standalone's device
# settings with all 16 outputs on, as a user does in its Audio/MIDI settings.
# - A fresh Standalone fills the 16 outputs with third-order AmbiX (a
#   texture around the listener leaves the vertical components silent).
# - 7.1, chosen with real clicks in the options panel, plays on the first 8
#   and leaves the other 8 silent.
# What each output carries is recorded from the Standalone's own JACK ports
# (jack_rec) and held against what kivander-render writes for the same
# configuration: sound on exactly the channels the renderer fills.
#
# usage: standalone-surround.py <Standalone> <kivander-render> [folder for screenshots]
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

spec = importlib.util.spec_from_file_location("real_mouse", os.path.join(os.path.dirname(__file__), "real-mouse.py"))
rm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rm)
check, run, PANEL, GEAR = rm.check, rm.run, rm.PANEL, rm.GEAR

OUTPUTS = 16
AMBIX_3RD, SURROUND_71 = 13, 5  # configuration numbers, as in saved states and --config
SOUND = -80.0  # dBFS: a channel this loud or louder carries sound

DEVICE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="48000" audioDeviceBufferSize="1024" audioDeviceOutChans="%s"/>
  </VALUE>
</PROPERTIES>
"""


def channel_levels(wav, channels):
    """Each channel's RMS level in dBFS (-inf for digital silence)."""
    levels = []
    for channel in range(1, channels + 1):
        stats = subprocess.run(["sox", wav, "-n", "remix", str(channel), "stats"], check=True, capture_output=True,
                               text=True).stderr
        rms = re.search(r"RMS lev dB\s+(\S+)", stats).group(1)
        levels.append(float(rms))
    return levels


def sounding(levels):
    return [i + 1 for i, level in enumerate(levels) if level >= SOUND]


def rendered(renderer, config, scratch):
    """The channels kivander-render fills in a configuration."""
    out = os.path.join(scratch, "render-%d.wav" % config)
    run(renderer, "--program", "bonfire", "--config", config, "--seconds", 3, "--seed", 7, "--x", 0.5, "--y", 0.5,
        "--out", out)
    levels = channel_levels(out, OUTPUTS if config == AMBIX_3RD else 8)
    return sounding(levels)


def record(scratch, name):
    """Two seconds of the Standalone's 16 JACK outputs."""
    wav = os.path.join(scratch, name + ".wav")
    ports = ["Kivander:out_%d" % i for i in range(1, OUTPUTS + 1)]
    run("jack_rec", "-f", wav, "-d", 2, "-b", 32, *ports)
    return channel_levels(wav, OUTPUTS)


def home_with_outputs(scratch, name, outputs):
    """A home folder whose Standalone settings pick the JACK device with this many outputs on."""
    home = os.path.join(scratch, name)
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "Kivander.settings"), "w") as f:
        f.write(DEVICE_SETTINGS % ("1" * outputs))
    return home


def main():
    exe, renderer = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="standalone-surround.")
    shots = sys.argv[3] if len(sys.argv) > 3 else os.path.join(scratch, "shots")
    os.makedirs(shots, exist_ok=True)
    home = home_with_outputs(scratch, "sixteen", OUTPUTS)

    # A server of this test's own, so nothing else on the machine is touched.
    os.environ["JACK_DEFAULT_SERVER"] = "kivander-surround-%d" % os.getpid()
    os.environ["JACK_NO_AUDIO_RESERVATION"] = "1"
    server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024", "-P", str(OUTPUTS),
                               "-C", "0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        run("jack_wait", "-w", "-t", 10)
        app = rm.Standalone(exe, home, shots)
        time.sleep(1)
        ports = run("jack_lsp").split()
        check(all("Kivander:out_%d" % i in ports for i in range(1, OUTPUTS + 1)),
              "the Standalone opened %d JACK outputs" % OUTPUTS)

        expected = rendered(renderer, AMBIX_3RD, scratch)
        heard = sounding(record(scratch, "ambix"))
        check(heard == expected and max(expected) == OUTPUTS,
              "a fresh Standalone plays third-order AmbiX on outputs %s, the renderer's %s" % (heard, expected))

        app.click(*GEAR)
        menu = app.open_menu(PANEL + 410, 84, "the output list")
        if menu is not None:  # the "Speakers" heading (33 px), then rows of 14 px
            run("xdotool", "mousemove", menu[0] + menu[2] // 2, menu[1] + 2 + 33 + 14 * SURROUND_71 + 7, "click", "1")
            time.sleep(0.5)
        app.shot("7.1-chosen")
        app.click(PANEL + 10, 300)  # an empty spot closes the panel
        time.sleep(0.5)
        expected = rendered(renderer, SURROUND_71, scratch)
        heard = sounding(record(scratch, "surround"))
        check(heard == expected and max(expected) <= 8,
              "7.1 chosen in the panel plays on outputs %s, the renderer's %s, the rest silent" % (heard, expected))
        state = app.close()
        app = None
        check(state["idxOutputConfig"] == str(SURROUND_71), "the Standalone keeps 7.1 (%s)" % state["idxOutputConfig"])

    finally:
        if app is not None:
            app.process.kill()
        server.terminate()
        server.wait(timeout=10)
        if len(sys.argv) <= 3:
            shutil.rmtree(scratch, ignore_errors=True)
    return rm.verdict("the Standalone played AmbiX and 7.1 on a 16-output device")


if __name__ == "__main__":
    sys.exit(main())
