#!/usr/bin/python3
"""Levels the texture library: renders each texture at the pad centre,
measures its loudness and shifts every level row of its source so that the
centre measures -20 LUFS; then makes loudness rise with X along each row of
the pad, and lowers the whole texture where its true peak over the pad comes
too close to -1 dBTP.

  level-library.py [--build DIR] [--check] [--keep-centre] [SOURCE.preset ...]

Without sources, every presets/*/*.preset. A level row is a stream's levelDb,
a peak's levelDb and levelModDb, the band's gainDb and a layer's gainDb. The
centre's shift moves all nine anchors alike, so the pad's shape stays. Along
each row (Y = 0, 0.5, 1) the middle anchor stays, and the anchor at X = 0 is
lowered or the one at X = 1 raised until each step to the right is at least
RISE_LU louder, measured over two seeds of long renders that hold the slow
gusts' swing. The true peak is the largest over the anchors in Mono, Stereo,
5.1, 7.1 and the octagon and over minute-long random walks across the pad in
Mono and Stereo: grains meet at random, between the anchors too. Where it lies
above PEAK_CEILING every level row moves down by the difference, so such a
texture's centre measures less than -20 LUFS. Values of -60 dB and below in
stream and layer rows mean "resting" and stay. With --check the sources are
left alone and only the measures are printed. Every render uses fixed seeds,
so a run reproduces the previous one. Sources in another format than
presets/ (the factory programs' resources/presets/*.preset) work as well, as
long as make_texture reads them. Needs make_texture, kivander-render and
kivander-analyse built in DIR (default: build).
"""
import argparse
import glob
import math
import os
import re
import subprocess
import sys
import tempfile

TARGET_LUFS, TOLERANCE = -20.0, 0.3
SEED = 20261213
RISE_LU = 1.5  # aimed at; the rule is 1 LU, the margin absorbs the gusts' swing
RISE_SECONDS, RISE_SEEDS = 24, (SEED, 7)
PEAK_CEILING = -1.5  # dBTP aimed at; the rule is -1, the margin stands for the seeds not tried
WALK_SECONDS, WALK_SEEDS = 60, (SEED, 1, 2, 3, 4, 5)
WALK_CONFIGS = (0, 1)  # the spread-out layouts peak 3 dB or more below these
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

    def measure(self, texture, x, y, config=1, seconds=10, seed=SEED, walk=False):
        """(LUFS, dBTP) of a render after its first 2 s; with walk, of a random
        walk over the pad that starts at (x, y)."""
        wav = os.path.join(self.work, "render.wav")
        subprocess.run([self.render_tool, "--preset", texture, "--x", str(x), "--y", str(y), "--config", str(config),
                        "--seconds", str(seconds), "--seed", str(seed), "--out", wav]
                       + (["--walk", "mixed", "--walk-speed", "3"] if walk else []),
                       check=True, stderr=subprocess.DEVNULL)
        line = subprocess.run([self.analyse_tool, "--skip", "2", wav], check=True, capture_output=True,
                              text=True).stdout.split("\t")
        return float(line[1]), float(line[2])


def shift_levels(source, db):
    """Moves every level row by db, or anchor a by db[a] when db is a list."""
    shifts = db if isinstance(db, list) else [db] * len(ANCHORS)
    lines = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            if LEVEL_ROW.match(line):
                body, _, comment = line.rstrip("\n").partition("#")
                key, *values = body.split()
                resting = RESTING_ROW.match(line) is not None
                moved = [v if resting and float(v) <= -60 else f"{float(v) + d:.2f}".rstrip("0").rstrip(".")
                         for v, d in zip(values, shifts)]
                line = f"{key:<17s}" + " ".join(f"{v:>8s}" for v in moved)
                line += f"   #{comment}\n" if comment else "\n"
            lines.append(line)
    with open(source + ".part", "w", encoding="utf-8") as f:
        f.writelines(lines)
    os.replace(source + ".part", source)


def row_loudness(tools, texture):
    """LUFS at the nine anchors, each the power mean over the rise seeds."""
    levels = []
    for x, y in ANCHORS:
        powers = [10 ** (tools.measure(texture, x, y, seconds=RISE_SECONDS, seed=seed)[0] / 10) for seed in RISE_SEEDS]
        levels.append(10 * math.log10(sum(powers) / len(powers)) if min(powers) > 0 else -math.inf)
    return levels


def rise_shifts(levels):
    """Per-anchor shifts that make each row rise by RISE_LU from X = 0 to 0.5 to 1."""
    shifts = [0.0] * len(ANCHORS)
    for row in range(3):
        left, middle, right = levels[3 * row:3 * row + 3]
        if left > middle - RISE_LU:
            shifts[3 * row] = round(middle - RISE_LU - left, 2)
        if right < middle + RISE_LU:
            shifts[3 * row + 2] = round(middle + RISE_LU - right, 2)
    return shifts


def largest_peak(tools, texture):
    """The largest true peak over the anchors and the walks, and where."""
    peak, where = -200.0, ""
    for config in CONFIGS:
        for x, y in ANCHORS:
            # Grains and swells come at random: two seeds see more of them.
            tp = max(tools.measure(texture, x, y, config, seconds=12, seed=seed)[1] for seed in (SEED, 7))
            if tp > peak:
                peak, where = tp, f"config {config} ({x}, {y})"
        for seed in WALK_SEEDS if config in WALK_CONFIGS else ():
            tp = tools.measure(texture, 0.3, 0.6, config, seconds=WALK_SECONDS, seed=seed, walk=True)[1]
            if tp > peak:
                peak, where = tp, f"config {config} walk seed {seed}"
    return peak, where


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--check", action="store_true", help="measure only; leave the sources alone")
    parser.add_argument("--keep-centre", action="store_true",
                        help="leave the centre's level as it is (the factory programs have their own)")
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
                if args.check or args.keep_centre or abs(lufs - TARGET_LUFS) <= TOLERANCE:
                    break
                shift_levels(source, TARGET_LUFS - lufs)
            texture = tools.compile(source)
            settled = False
            for _ in range(3):
                levels = row_loudness(tools, texture)
                shifts = rise_shifts(levels)
                # A tenth of a LU is below what two seeds of these renders can tell apart.
                settled = all(abs(d) < 0.1 for d in shifts)
                if args.check or settled:
                    break
                shift_levels(source, shifts)
                texture = tools.compile(source)
            rows = "  ".join(" ".join(f"{v:.1f}" for v in levels[3 * r:3 * r + 3]) for r in range(3))
            note = "" if settled or args.check else " (still moving: run again)"
            print(f"{name}: LUFS along X at Y = 0, 0.5, 1: {rows}{note}", file=sys.stderr, flush=True)
            peak, where = largest_peak(tools, texture)
            if not args.check and peak > PEAK_CEILING:
                lowered = round(PEAK_CEILING - peak, 2)
                shift_levels(source, lowered)
                texture = tools.compile(source)
                print(f"{name}: lowered {-lowered:.2f} dB for its true peak, {where}", file=sys.stderr, flush=True)
                peak, where = largest_peak(tools, texture)
                lufs, _ = tools.measure(texture, 0.5, 0.5, seconds=30)
            corner, _ = tools.measure(texture, 0, 0, seconds=30)
            worst = max(worst, peak)
            print(f"{name}\t{lufs:.1f}\t{corner:.1f}\t{peak:.1f}\t{where}", flush=True)
        print(f"level-library: {len(sources)} textures, largest true peak {worst:.1f} dBTP", file=sys.stderr)


if __name__ == "__main__":
    main()
