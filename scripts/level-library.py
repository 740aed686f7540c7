#!/usr/bin/python3
"""Levels the texture library: renders each texture at the pad centre,
measures its loudness and shifts every level row of its source so that the
centre measures -20 LUFS, then reports the largest true peak over the pad.

  level-library.py [--build DIR] [--check] [SOURCE.preset ...]

Without sources, every presets/*/*.preset. A level row is a stream's levelDb,
a peak's levelDb and levelModDb, the band's gainDb and a layer's gainDb; one
shift moves all nine anchors alike, so the pad's shape stays. Values of -60 dB
and below in stream and layer rows mean "resting" and stay. With --check the
sources are left alone and only the measures are printed. Every render uses
the same seed, so a run reproduces the previous one. Needs make_texture,
kivander-render and kivander-analyse built in DIR (default: build).
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

TARGET_LUFS, TOLERANCE = -20.0, 0.3
SEED = 20261213
CONFIGS = (0, 1, 2, 5, 8)  # mono, stereo, a 5.1, a 7.1, the octagon
ANCHORS = [(x, y) for y in (0, 0.5, 1) for x in (0, 0.5, 1)]
LEVEL_ROW = re.compile(r"^(stream\d\.levelDb|peak\d\.levelDb|peak\d\.levelModDb|band\.gainDb|layer\d\.gainDb)\s")
RESTING_ROW = re.compile(r"^(stream\d\.levelDb|layer\d\.gainDb)\s")


def fail(message):
    raise SystemExit(f"level-library: {message}")


class Tools:
    def __init__(self, build, work):
        self.make = os.path.join(build, "presets", "make_texture")
        self.render_tool = os.path.join(build, "apps", "kivander-render")
        self.analyse_tool = os.path.join(build, "apps", "kivander-analyse")
        for tool in (self.make, self.render_tool, self.analyse_tool):
            if not os.access(tool, os.X_OK):
                fail(f"{tool} not found; build it first")
        self.work = work

    def compile(self, source):
        out = os.path.join(self.work, "texture.texture")
        subprocess.run([self.make, source, out], check=True)
        return out

    def measure(self, texture, x, y, config=1, seconds=10, seed=SEED):
        """(LUFS, dBTP) of a render after its first 2 s."""
        wav = os.path.join(self.work, "render.wav")
        subprocess.run([self.render_tool, "--preset", texture, "--x", str(x), "--y", str(y), "--config", str(config),
                        "--seconds", str(seconds), "--seed", str(seed), "--out", wav],
                       check=True, stderr=subprocess.DEVNULL)
        line = subprocess.run([self.analyse_tool, "--skip", "2", wav], check=True, capture_output=True,
                              text=True).stdout.split("\t")
        return float(line[1]), float(line[2])


def shift_levels(source, db):
    lines = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            if LEVEL_ROW.match(line):
                body, _, comment = line.rstrip("\n").partition("#")
                key, *values = body.split()
                resting = RESTING_ROW.match(line) is not None
                moved = [v if resting and float(v) <= -60 else f"{float(v) + db:.2f}".rstrip("0").rstrip(".")
                         for v in values]
                line = f"{key:<17s}" + " ".join(f"{v:>8s}" for v in moved)
                line += f"   #{comment}\n" if comment else "\n"
            lines.append(line)
    with open(source + ".part", "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.replace(source + ".part", source)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--check", action="store_true", help="measure only; leave the sources alone")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sources = args.sources or sorted(glob.glob(os.path.join(root, "presets", "*", "*.preset")))
    if not sources:
        fail("no texture sources found")
    with tempfile.TemporaryDirectory() as work:
        tools = Tools(args.build, work)
        print("texture\tcentre LUFS\tquiet corner LUFS\tlargest dBTP\tat")
        worst = -200.0
        for source in sources:
            name = os.path.relpath(source, os.path.join(root, "presets")).removesuffix(".preset")
            for _ in range(4):
                lufs, _ = tools.measure(tools.compile(source), 0.5, 0.5, seconds=30)
                if args.check or abs(lufs - TARGET_LUFS) <= TOLERANCE:
                    break
                shift_levels(source, TARGET_LUFS - lufs)
            texture = tools.compile(source)
            corner, _ = tools.measure(texture, 0, 0, seconds=30)
            peak, where = -200.0, ""
            for config in CONFIGS:
                for x, y in ANCHORS:
                    # Grains and swells come at random: two seeds see more of them.
                    tp = max(tools.measure(texture, x, y, config, seconds=12, seed=seed)[1] for seed in (SEED, 7))
                    if tp > peak:
                        peak, where = tp, f"config {config} ({x}, {y})"
            worst = max(worst, peak)
            print(f"{name}\t{lufs:.1f}\t{corner:.1f}\t{peak:.1f}\t{where}", flush=True)
        print(f"level-library: {len(sources)} textures, largest true peak {worst:.1f} dBTP", file=sys.stderr)


if __name__ == "__main__":
    main()
