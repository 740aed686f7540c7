#!/usr/bin/python3
"""Spectral balance of renders against a reference, in ERB bands.

  band-balance.py [--skip S] --against REF.wav [--offset HZ:DB ...] FILE.wav ...

Each file (channels mixed to mono, the first S seconds skipped) is cut into
the 30 bands the analyser's texture statistics use: centres evenly spaced on
the ERB scale from 50 Hz to 10 kHz, half-cosine responses reaching the
neighbouring centres. A band's level is its power in dB relative to the power
of all 30 bands, so the overall loudness drops out and only the balance
counts. The reference is REF's balance less the given offsets (HZ:DB says
that REF lies DB above the wanted balance at HZ; between the given points the
offset is interpolated on the ERB scale, beyond them it is held). Prints, per
file, its deviation from the reference at 0.5, 3.1 and 6.8 kHz and that of
the summed power of the bands from 3 to 7 kHz, in dB. Reads 16-, 24- and
32-bit integer WAV files; needs python3-numpy.
"""
import argparse
import sys
import wave

import numpy as np

LOW_HZ, HIGH_HZ, BANDS = 50.0, 10000.0, 30
SHOWN_HZ = (500.0, 3100.0, 6800.0)
REGION_HZ = (3000.0, 7000.0)
SEGMENT = 8192


def erb_number(hz):
    return 21.4 * np.log10(1.0 + 0.00437 * np.asarray(hz, dtype=float))


def erb_hz(erb):
    return (10.0 ** (np.asarray(erb, dtype=float) / 21.4) - 1.0) / 0.00437


LOW_ERB = erb_number(LOW_HZ)
SPACING = (erb_number(HIGH_HZ) - LOW_ERB) / (BANDS + 1)
CENTRE_ERB = LOW_ERB + SPACING * np.arange(1, BANDS + 1)
CENTRE_HZ = erb_hz(CENTRE_ERB)


def read_mono(path, skip):
    try:
        with wave.open(path, "rb") as w:
            width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
            w.setpos(min(w.getnframes(), int(skip * rate)))
            raw = w.readframes(w.getnframes())
    except (OSError, wave.Error, EOFError) as e:
        raise SystemExit(f"band-balance: {path}: {e}")
    if width == 2:
        x = np.frombuffer(raw, "<i2").astype(float) / 32768.0
    elif width == 3:
        b = np.frombuffer(raw, np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) ^ 0x800000) - 0x800000
        x = x.astype(float) / 8388608.0
    elif width == 4:
        x = np.frombuffer(raw, "<i4").astype(float) / 2147483648.0
    else:
        raise SystemExit(f"band-balance: {path}: {8 * width}-bit samples are not read here")
    x = x.reshape(-1, channels).mean(axis=1)
    if len(x) < SEGMENT:
        raise SystemExit(f"band-balance: {path}: shorter than {SEGMENT} samples after the skip")
    return x, rate


def balance(path, skip):
    """Band levels in dB relative to the power of all bands."""
    x, rate = read_mono(path, skip)
    window = np.hanning(SEGMENT)
    hops = range(0, len(x) - SEGMENT + 1, SEGMENT // 2)
    power = sum(np.abs(np.fft.rfft(x[h:h + SEGMENT] * window)) ** 2 for h in hops)
    offset = (erb_number(np.fft.rfftfreq(SEGMENT, 1.0 / rate))[None, :] - CENTRE_ERB[:, None]) / SPACING
    response = np.where(np.abs(offset) < 1.0, np.cos(0.5 * np.pi * offset), 0.0)
    bands = (response ** 2) @ power
    if bands.sum() <= 0.0:
        raise SystemExit(f"band-balance: {path}: silent")
    return 10.0 * np.log10(np.maximum(bands, 1e-30) / bands.sum())


def parse_offset(text):
    try:
        hz, db = (float(v) for v in text.split(":"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not HZ:DB")
    if not LOW_HZ <= hz <= HIGH_HZ:
        raise argparse.ArgumentTypeError(f"{hz:g} Hz lies outside {LOW_HZ:g}..{HIGH_HZ:g} Hz")
    return hz, db


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--against", required=True, metavar="REF.wav")
    parser.add_argument("--offset", action="append", type=parse_offset, default=[], metavar="HZ:DB")
    parser.add_argument("--skip", type=float, default=2.0, metavar="S")
    parser.add_argument("files", nargs="+", metavar="FILE.wav")
    args = parser.parse_args()
    reference = balance(args.against, args.skip)
    if args.offset:
        points = sorted(args.offset)
        reference -= np.interp(CENTRE_ERB, erb_number([hz for hz, _ in points]), [db for _, db in points])
    shown = [int(np.argmin(np.abs(CENTRE_HZ - hz))) for hz in SHOWN_HZ]
    region = (CENTRE_HZ >= REGION_HZ[0]) & (CENTRE_HZ <= REGION_HZ[1])
    print("file\t" + "\t".join(f"dev_{CENTRE_HZ[b] / 1000:.1f}k" for b in shown) + "\tdev_3-7k")
    for path in args.files:
        levels = balance(path, args.skip)
        deviation = levels - reference
        summed = 10.0 * np.log10(np.sum(10.0 ** (levels[region] / 10.0)) / np.sum(10.0 ** (reference[region] / 10.0)))
        print(path + "\t" + "\t".join(f"{deviation[b]:+.1f}" for b in shown) + f"\t{summed:+.1f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
