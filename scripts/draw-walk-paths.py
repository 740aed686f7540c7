#!/usr/bin/python3
"""Draws the pad paths of random walks side by side, as the pad shows them:
X grows to the right, Y downwards.

  draw-walk-paths.py OUT.png --title T [--caption C] --walk TRACE.csv LABEL [--walk ...]

TRACE.csv is a kivander-render --pad-trace file (seconds,x,y after every block).
Called by scripts/analyse-presets.sh. Needs python3-numpy and python3-matplotlib.
"""
import argparse

import numpy as np

import docs_plot
from docs_plot import plt

COLOURS = ["#6ec6ff", "#ffb74d", "#f48fb1", "#a5d6a7"]


def read_trace(path):
    try:
        data = np.genfromtxt(path, delimiter=",", skip_header=1, ndmin=2)
    except OSError as error:
        docs_plot.fail(f"{error}")
    if data.shape[0] < 2 or data.shape[1] != 3:
        docs_plot.fail(f"{path}: expected rows of seconds,x,y")
    return data[:, 1], data[:, 2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--title", required=True)
    parser.add_argument("--caption", default="")
    parser.add_argument("--walk", nargs=2, action="append", required=True, metavar=("TRACE", "LABEL"))
    args = parser.parse_args()

    docs_plot.style()
    count = len(args.walk)
    fig, axes = plt.subplots(1, count, figsize=(3.6 * count, 4.6), dpi=100, squeeze=False)
    fig.subplots_adjust(left=0.07, right=0.98, top=0.8, bottom=0.17, wspace=0.18)
    for k, (ax, (path, label)) in enumerate(zip(axes[0], args.walk)):
        x, y = read_trace(path)
        colour = COLOURS[k % len(COLOURS)]
        ax.plot(x, y, color=colour, linewidth=1.3)
        ax.plot(x[0], y[0], "o", color=docs_plot.TEXT, markersize=8, label="start")
        ax.plot(x[-1], y[-1], "s", color=colour, markeredgecolor=docs_plot.TEXT, markersize=8, label="end")
        ax.set_xlim(-0.02, 1.02)
        ax.set_ylim(1.02, -0.02)  # the pad's Y grows downwards
        ax.set_aspect("equal")
        ax.set_xticks([0, 0.5, 1])
        ax.set_yticks([0, 0.5, 1])
        ax.tick_params(labelsize=11)
        ax.set_title(label, fontsize=15, pad=10)
        ax.set_xlabel("X")
        if k == 0:
            ax.set_ylabel("Y")
    fig.legend(*axes[0][0].get_legend_handles_labels(), loc="upper right", bbox_to_anchor=(0.98, 0.99), ncol=2,
               fontsize=11, facecolor=docs_plot.BACKGROUND, edgecolor=docs_plot.FAINT, labelcolor=docs_plot.TEXT)
    docs_plot.finish(fig, args.out, args.title, args.caption, left=0.07, title_size=15, caption_size=10.5,
                     title_y=0.94, caption_y=0.04)


if __name__ == "__main__":
    main()
