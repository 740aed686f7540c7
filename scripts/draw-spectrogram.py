#!/usr/bin/python3
"""Draws the spectrogram of several renders one after another, on a
logarithmic frequency axis, with each piece's label over it.

  draw-spectrogram.py OUT.png --title T [--caption C] [--skip S] [--seconds S]
                      --piece FILE.wav LABEL [--piece ...]

Each piece is FILE from SKIP seconds on, SECONDS long, channels mixed to one.
Called by scripts/analyse-presets.sh. Needs python3-numpy and python3-matplotlib.
"""
import argparse

import numpy as np

import docs_plot
from docs_plot import plt

LOW_HZ, HIGH_HZ = 30.0, 20000.0
FLOOR_DB, TOP_DB = -110.0, -20.0  # one fixed scale, so the pictures compare
FFT_SIZE, HOP = 4096, 512
ROWS = 360  # log-spaced frequency rows drawn


def spectrum_db(mono, rate):
    window = np.hanning(FFT_SIZE)
    frames = 1 + (len(mono) - FFT_SIZE) // HOP
    index = np.arange(FFT_SIZE)[None, :] + HOP * np.arange(frames)[:, None]
    power = np.abs(np.fft.rfft(mono[index] * window, axis=1)) ** 2
    # 0 dB is a full-scale sine.
    db = 10.0 * np.log10(np.maximum(power / (window.sum() / 2.0) ** 2, 1e-20))
    bins = np.fft.rfftfreq(FFT_SIZE, 1.0 / rate)
    rows = np.geomspace(LOW_HZ, HIGH_HZ, ROWS)
    return np.array([np.interp(rows, bins, frame) for frame in db]).T


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--title", required=True)
    parser.add_argument("--caption", default="")
    parser.add_argument("--skip", type=float, default=0.0)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--piece", nargs=2, action="append", required=True, metavar=("FILE", "LABEL"))
    args = parser.parse_args()

    columns, rate = [], None
    for path, _ in args.piece:
        samples, piece_rate = docs_plot.read_wav(path)
        if rate not in (None, piece_rate):
            docs_plot.fail(f"{path} is at {piece_rate} Hz, the others at {rate} Hz")
        rate = piece_rate
        start = int(args.skip * rate)
        mono = samples[start:start + int(args.seconds * rate)].mean(axis=1)
        if len(mono) < int(args.seconds * rate):
            docs_plot.fail(f"{path} is shorter than {args.skip + args.seconds} s")
        columns.append(spectrum_db(mono, rate))
    image = np.concatenate(columns, axis=1)

    docs_plot.style()
    fig = plt.figure(figsize=(12, 5.4), dpi=100)
    ax = fig.add_axes([0.065, 0.14, 0.855, 0.64])
    total = args.seconds * len(args.piece)
    shown = ax.imshow(image, origin="lower", aspect="auto", cmap=plt.get_cmap("magma", 90), vmin=FLOOR_DB, vmax=TOP_DB,
                      extent=[0, total, np.log10(LOW_HZ), np.log10(HIGH_HZ)], interpolation="bilinear")
    ticks = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
    ax.set_yticks(np.log10(ticks))
    ax.set_yticklabels(["50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
    ax.set_ylabel("Hz")
    ax.set_xticks(np.arange(0, total + 0.01, args.seconds))
    ax.set_xlabel("seconds")
    for k, (_, label) in enumerate(args.piece):
        if k:
            ax.axvline(k * args.seconds, color=docs_plot.TEXT, linewidth=1.2)
        ax.text((k + 0.5) * args.seconds, 1.03, label, transform=ax.get_xaxis_transform(),
                ha="center", va="bottom", fontsize=13)

    bar = fig.add_axes([0.935, 0.14, 0.012, 0.64])
    fig.colorbar(shown, cax=bar).set_label("dBFS", color=docs_plot.TEXT)
    docs_plot.finish(fig, args.out, args.title, args.caption, left=0.065, title_size=16, caption_size=11,
                     title_y=0.945, caption_y=0.025)


if __name__ == "__main__":
    main()
