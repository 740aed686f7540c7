# Shared look of the pictures under docs/: light text on the dark grey of the
# plug-in window, and a WAV reader for what kivander-render writes.
# Needs Debian's python3-numpy and python3-matplotlib.
import io
import os
import struct
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402  (python3-pil, which matplotlib depends on)

BACKGROUND = "#1c1e21"
PANEL = "#25282c"
TEXT = "#e8e8e8"
FAINT = "#9aa0a6"


def style():
    plt.rcParams.update({
        "figure.facecolor": BACKGROUND,
        "savefig.facecolor": BACKGROUND,
        "axes.facecolor": PANEL,
        "axes.edgecolor": FAINT,
        "axes.labelcolor": TEXT,
        "axes.titlecolor": TEXT,
        "text.color": TEXT,
        "xtick.color": TEXT,
        "ytick.color": TEXT,
        "font.size": 13,
        "font.family": "DejaVu Sans",
    })


def fail(message):
    """Ends the program with the message, named after the script, and exit status 1."""
    raise SystemExit(f"{os.path.basename(sys.argv[0]).removesuffix('.py')}: {message}")


def finish(fig, path, title, caption, left, title_size, caption_size, title_y, caption_y):
    """Puts the bold title above and the faint caption below, then saves."""
    fig.text(left, title_y, title, fontsize=title_size, fontweight="bold", va="center")
    if caption:
        fig.text(left, caption_y, caption, fontsize=caption_size, color=FAINT, va="center")
    save(fig, path)


def save(fig, path):
    """Saves as a 256-colour PNG: half the size of full colour, with no visible loss."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png")
    picture = Image.open(buffer).convert("RGB")
    picture.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(path, optimize=True)


def read_wav(path):
    """Samples as float in [-1, 1], shape (frames, channels), and the rate.
    PCM of 16, 24 or 32 bits or 32-bit float, also in the extensible layout."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        fail(f"{path}: {error.strerror}")
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(f"{path}: not a WAV file")
    fmt, raw, pos = None, None, 12
    while pos + 8 <= len(data):
        ident, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if ident == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:  # extensible: the sub-format GUID starts with the tag
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif ident == b"data":
            raw = body
        pos += 8 + size + (size & 1)
    if fmt is None or raw is None:
        fail(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        samples = np.frombuffer(raw, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        samples = np.frombuffer(raw, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        b = np.frombuffer(raw[:len(raw) // 3 * 3], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        value = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        samples = np.where(value >= 1 << 23, value - (1 << 24), value) / float(1 << 23)
    elif tag == 1 and bits == 32:
        samples = np.frombuffer(raw, dtype="<i4") / float(1 << 31)
    else:
        fail(f"{path}: format {tag} with {bits} bits is not read here")
    frames = len(samples) // channels
    return samples[:frames * channels].reshape(frames, channels), rate
