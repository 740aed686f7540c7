#!/usr/bin/env bash
# Renders every factory preset at the nine pad anchors and over pad sweeps,
# measures the renders with kivander-analyse and writes
#   docs/preset-descriptors.md        the measured table
#   docs/spectrogram-<preset>.png      the nine anchors of each preset, one after another
#   docs/audio/<preset>.ogg            a short example from the pad centre
#   docs/random-walk-paths.png         the pad paths of the three kinds of random walk
# Every render uses the same seed, so a run reproduces the previous one.
#
#   scripts/analyse-presets.sh [BUILD_DIR]       (default: build)
# Needs kivander-render and kivander-analyse in BUILD_DIR/apps, sox with its
# Ogg Vorbis format (libsox-fmt-all), and for the pictures python3-numpy and
# python3-matplotlib (scripts/draw-*.py).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
render=$build/apps/kivander-render
analyse=$build/apps/kivander-analyse
for tool in "$render" "$analyse"; do
    [ -x "$tool" ] || { echo "analyse-presets: $tool not found; build it first" >&2; exit 2; }
done
command -v sox > /dev/null || { echo "analyse-presets: sox is needed for the audio examples" >&2; exit 2; }
# Debian's interpreter, which python3-numpy and python3-matplotlib belong to.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c "import numpy, matplotlib" 2> /dev/null ||
    { echo "analyse-presets: python3-numpy and python3-matplotlib are needed for the pictures" >&2; exit 2; }

presets=(liquid bubbles river flame bonfire fireball wind breeze tornado)
anchor_x=(0 0.5 1 0 0.5 1 0 0.5 1)
anchor_y=(0 0 0 0.5 0.5 0.5 1 1 1)
seed=20261213
anchor_seconds=32 # the first 2 s (the texture filling in) are left out of every measure
skip=2
grid=(0 0.25 0.5 0.75 1)
# Configurations checked for clipping: mono, stereo, a 5.1, a 7.1 and the octagon.
configs=(0 1 2 5 8)
sweep_seconds=60
# The audio example: a stretch of the pad-centre render, fading in and out.
example_start=2
example_seconds=9

work=$build/preset-analysis
rm -rf "$work"
mkdir -p "$work" docs/audio
doc=docs/preset-descriptors.md
peaks=$work/peaks.tsv
: > "$peaks"

row() { # file.tsv -> markdown cells of the measures
    awk -F'\t' '{printf "| %s | %s | %s | %s | %s | %s | %s | %s |", $2, $3, $5, $6, $7, $8, $9, $10}' "$1"
}

for p in "${!presets[@]}"; do
    name=${presets[$p]}
    dir=$work/$name
    mkdir -p "$dir"
    echo "analyse-presets: $name" >&2

    # The nine anchors, stereo, default gain.
    pieces=()
    for a in 0 1 2 3 4 5 6 7 8; do
        "$render" --program "$name" --config 1 --x "${anchor_x[$a]}" --y "${anchor_y[$a]}" \
            --seconds "$anchor_seconds" --seed "$seed" --out "$dir/anchor$a.wav"
        "$analyse" --skip "$skip" "$dir/anchor$a.wav" > "$dir/anchor$a.tsv"
        pieces+=(--piece "$dir/anchor$a.wav" "$a"$'\n'"(${anchor_x[$a]}, ${anchor_y[$a]})")
    done
    "$python" scripts/draw-spectrogram.py "docs/spectrogram-$name.png" --skip "$skip" --seconds 4 "${pieces[@]}" \
        --title "$name: the nine pad anchors, 4 s each, numbered with their (X, Y)" \
        --caption "kivander-render --seed $seed, Stereo mixed to one channel, default Gain; scripts/analyse-presets.sh"
    # -R: the same Ogg stream serial number on every run.
    sox -R "$dir/anchor4.wav" -C 2 "docs/audio/$name.ogg" \
        trim "$example_start" "$example_seconds" fade t 0.5 "$example_seconds" 1

    # Clipping: a 5 x 5 grid and a long random walk over the pad, in every configuration checked.
    for c in "${!configs[@]}"; do
        config=${configs[$c]}
        files=()
        for x in "${grid[@]}"; do
            for y in "${grid[@]}"; do
                "$render" --program "$name" --config "$config" --x "$x" --y "$y" --seconds 3 --seed "$seed" \
                    --out "$dir/grid-$config-$x-$y.wav"
                files+=("$dir/grid-$config-$x-$y.wav")
            done
        done
        "$render" --program "$name" --config "$config" --x 0.3 --y 0.6 --walk mixed --walk-speed 3 \
            --seconds "$sweep_seconds" --seed "$seed" --pad-trace "$dir/sweep-$config.csv" --out "$dir/sweep-$config.wav"
        files+=("$dir/sweep-$config.wav")
        "$analyse" "${files[@]}" > "$dir/clip-$config.tsv"
        rm -f "${files[@]}"
        # Largest true peak, quietest and loudest grid point, share of a 10 x 10 grid of cells the walk visited.
        awk -F'\t' -v name="$name" -v config="$c" '
            { if ($3 != "-inf" && (tp == "" || $3 + 0 > tp)) tp = $3 + 0
              if ($1 ~ /grid/ && $2 != "-inf") { if (lo == "" || $2 + 0 < lo) lo = $2 + 0; if (hi == "" || $2 + 0 > hi) hi = $2 + 0 } }
            END { printf "%s\t%s\t%.2f\t%s\t%s\n", name, config, tp, lo, hi }' "$dir/clip-$config.tsv" >> "$peaks"
    done
    awk -F, 'NR > 1 { cx = int($2 * 9.999); cy = int($3 * 9.999); seen[cx "," cy] = 1 }
             END { n = 0; for (k in seen) n++; print n }' "$dir/sweep-1.csv" > "$dir/coverage"
done

# The random walk's three kinds, each from the same start for the same time.
walks=()
for kind in brownian mixed linear; do
    "$render" --program liquid --config 0 --x 0.3 --y 0.6 --walk "$kind" --walk-speed 5 --seconds "$sweep_seconds" \
        --seed "$seed" --pad-trace "$work/walk-$kind.csv" --out "$work/walk-$kind.wav"
    rm -f "$work/walk-$kind.wav"
    walks+=(--walk "$work/walk-$kind.csv" "$kind")
done
"$python" scripts/draw-walk-paths.py docs/random-walk-paths.png "${walks[@]}" \
    --title "Random walk: the pad position over ${sweep_seconds} s at speed 5" \
    --caption "kivander-render --walk KIND --pad-trace, 48 kHz, blocks of 512, seed $seed; scripts/analyse-presets.sh"

{
    echo "# Factory presets: measured descriptors"
    echo
    echo "Written by \`scripts/analyse-presets.sh\` from renders of \`kivander-render\` (seed $seed,"
    echo "48 kHz, blocks of 512, default Gain, Tune, Angle and Width) measured by \`kivander-analyse\`;"
    echo "do not edit by hand. Anchor renders are ${anchor_seconds} s in Stereo (binaural), measured after"
    echo "the first ${skip} s. Spectrograms of the nine anchors: \`docs/spectrogram-<preset>.png\`."
    echo
    echo "Measures: integrated loudness (EBU R128: K-weighting, 400 ms blocks every 100 ms, gates at"
    echo "−70 LUFS and −10 LU, both channels weighted 1); true peak (4× windowed-sinc oversampling);"
    echo "spectral centroid and the shares of power below 500 Hz and from 500 Hz to 5 kHz (long-term"
    echo "spectrum of the channels' mean); crest factor (peak over RMS, median of 1 s windows);"
    echo "AM rate (strongest frequency of the 10 ms RMS envelope, from 1.5 cycles per render to 25 Hz);"
    echo "transients (5 ms frames of the signal above 1 kHz at least 10 dB above the 100 ms before them, per second)."
    echo
    echo "## Pad centre and quiet corner"
    echo
    echo "| Preset | LUFS at centre | LUFS at anchor 0 | centre − anchor 0 (LU) | centroid (Hz) | < 500 Hz (%) | 0.5–5 kHz (%) | crest (dB) | AM rate (Hz) | transients (/s) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for name in "${presets[@]}"; do
        awk -F'\t' -v name="$name" 'NR == FNR { quiet = $2; next }
            { diff = (quiet == "-inf") ? "∞" : sprintf("%.1f", $2 - quiet)
              printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, $2, quiet, diff, $5, $6, $7, $8, $9, $10 }' \
            "$work/$name/anchor0.tsv" "$work/$name/anchor4.tsv"
    done
    echo
    echo "## Largest true peak over the pad (dBTP)"
    echo
    echo "A 5 × 5 grid of pad points (3 s each) and a ${sweep_seconds} s random walk (\"mixed\", speed 3) in each"
    echo "configuration; the last columns give the quietest and loudest grid point in Stereo and how many"
    echo "of the 100 cells of a 10 × 10 division of the pad the Stereo walk passed through."
    echo
    echo "| Preset | Mono | Stereo | 5.1 | 7.1 | Octagon | grid LUFS (Stereo) | walk cells |"
    echo "|---|---|---|---|---|---|---|---|"
    for name in "${presets[@]}"; do
        awk -F'\t' -v name="$name" -v cells="$(cat "$work/$name/coverage")" '
            $1 == name { tp[$2] = $3; if ($2 == 1) range = $4 " … " $5 }
            END { printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", name, tp[0], tp[1], tp[2], tp[3], tp[4], range, cells }' "$peaks"
    done
    echo
    echo "## Every anchor (Stereo)"
    echo
    echo "| Preset | anchor (X, Y) | LUFS | dBTP | centroid (Hz) | < 500 Hz (%) | 0.5–5 kHz (%) | crest (dB) | AM rate (Hz) | transients (/s) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    for name in "${presets[@]}"; do
        for a in 0 1 2 3 4 5 6 7 8; do
            echo "| $name | $a (${anchor_x[$a]}, ${anchor_y[$a]}) $(row "$work/$name/anchor$a.tsv")"
        done
    done
} > "$doc"
echo "analyse-presets: wrote $doc, docs/spectrogram-*.png, docs/audio/*.ogg and docs/random-walk-paths.png" >&2
