#!/usr/bin/env bash
# Renders every factory preset at the nine pad anchors and over pad sweeps,
# measures the renders with kivander-analyse and writes
#   docs/preset-descriptors.md        the measured table
#   docs/spectrogram-<preset>.png      the nine anchors of each preset, one after another
#   docs/audio/<preset>.ogg            a short example from the pad centre
#   docs/random-walk-paths.png         the pad paths of the three kinds of random walk
# and for the texture library (presets/<Family>/<Name>.preset, built into
# BUILD_DIR/presets/library):
#   docs/texture-library.md            the measured table
#   docs/spectrogram-library-<family>.png  the pad centre of each texture of a family
#   docs/audio/library/<Family>-<Name>.ogg  a short example from the pad centre
# Every render uses the same seed, so a run reproduces the previous one.
#
#   scripts/analyse-presets.sh [--library] [BUILD_DIR]       (default: build)
# --library measures the texture library only and leaves the factory files alone.
# Needs kivander-render and kivander-analyse in BUILD_DIR/apps, sox with its
# Ogg Vorbis format (libsox-fmt-all), and for the pictures python3-numpy and
# python3-matplotlib (scripts/draw-*.py).
set -euo pipefail
cd "$(dirname "$0")/.."

only_library=no
if [ "${1:-}" = --library ]; then
    only_library=yes
    shift
fi
build=${1:-build}
render=$build/apps/kivander-render
analyse=$build/apps/kivander-analyse
library=$build/presets/library
for tool in "$render" "$analyse"; do
    [ -x "$tool" ] || { echo "analyse-presets: $tool not found; build it first" >&2; exit 2; }
done
[ -d "$library" ] || { echo "analyse-presets: $library not found; build the target texture-library first" >&2; exit 2; }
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
    awk -F'\t' '{printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", $2, $3, $5, $6, $7, $8, $9, $10, $15, $16, $17}' "$1"
}

if [ "$only_library" = no ]; then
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
        echo "Texture statistics as in \`docs/texture-library.md\`: the largest band-envelope kurtosis above 1 kHz,"
        echo "the neighbour-band envelope correlation and the 3–7 kHz share."
        echo
        echo "| Preset | anchor (X, Y) | LUFS | dBTP | centroid (Hz) | < 500 Hz (%) | 0.5–5 kHz (%) | crest (dB) | AM rate (Hz) | transients (/s) | envelope kurtosis > 1 kHz (largest) | neighbour-band correlation | 3–7 kHz share (dB) |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
        for name in "${presets[@]}"; do
            for a in 0 1 2 3 4 5 6 7 8; do
                echo "| $name | $a (${anchor_x[$a]}, ${anchor_y[$a]}) $(row "$work/$name/anchor$a.tsv")"
            done
        done
    } > "$doc"
fi

# ---- the texture library ----------------------------------------------------
# Each texture at its nine anchors (Stereo, for the table), its centre and
# quiet corner in every configuration checked (for the peaks), a sheet of the
# pad centres per family and a short, small example.
library_seconds=12
library_example_seconds=7
libwork=$work/library
mkdir -p "$libwork" docs/audio/library
rm -f docs/audio/library/*.ogg docs/spectrogram-library-*.png
librows=$libwork/rows.md
anchorrows=$libwork/anchors.md
: > "$librows"
: > "$anchorrows"
families=()
for familydir in "$library"/*/; do
    family=$(basename "$familydir")
    families+=("$family")
    pieces=()
    for texture in "$familydir"*.texture; do
        name=$(basename "$texture" .texture)
        slug="$family-${name// /-}"
        dir=$libwork/$slug
        mkdir -p "$dir"
        echo "analyse-presets: $family/$name" >&2
        for a in 0 1 2 3 4 5 6 7 8; do
            "$render" --preset "$texture" --config 1 --x "${anchor_x[$a]}" --y "${anchor_y[$a]}" \
                --seconds "$library_seconds" --seed "$seed" --out "$dir/anchor$a.wav" 2> /dev/null
        done
        "$analyse" --skip "$skip" "$dir"/anchor?.wav > "$dir/anchors.tsv"
        files=()
        for config in "${configs[@]}"; do
            for a in 0 4; do
                "$render" --preset "$texture" --config "$config" --x "${anchor_x[$a]}" --y "${anchor_y[$a]}" \
                    --seconds 6 --seed "$seed" --out "$dir/peak-$config-$a.wav" 2> /dev/null
                files+=("$dir/peak-$config-$a.wav")
            done
        done
        tp=$("$analyse" "${files[@]}" | awk -F'\t' '$3 != "-inf" && (m == "" || $3 + 0 > m) { m = $3 + 0 } END { printf "%.1f", m }')
        rm -f "${files[@]}"
        # One line of description: the first comment line of the source, after "<Name>: ".
        description=$(sed -n '1{s/^# [^:]*: //;s/\.$//;p}' "presets/$family/$name.preset")
        awk -F'\t' -v name="$name" -v family="$family" -v tp="$tp" -v slug="$slug" -v what="$description" '
            { lufs[NR - 1] = $2; row[NR - 1] = $0 }
            END { split(row[4], c, "\t")
                  printf "| %s | %s | %s | %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", family, name, what, lufs[4], lufs[0],
                         lufs[4] - lufs[0], tp, c[5], c[6], c[9], c[10], c[15], c[16], c[17] }' "$dir/anchors.tsv" >> "$librows"
        awk -F'\t' -v name="$family/$name" '
            { printf "| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, NR - 1, $2, $3, $5, $6, $10, $15, $16, $17 }' "$dir/anchors.tsv" >> "$anchorrows"
        label=$(echo "$name" | awk '{ n = NF; h = int((n + 1) / 2); s = ""; for (i = 1; i <= n; i++) s = s $i (i == h && i < n ? "\n" : " "); sub(/ $/, "", s); print s }')
        pieces+=(--piece "$dir/anchor4.wav" "$(printf "$label")")
        sox -R "$dir/anchor4.wav" -C 0 "docs/audio/library/$slug.ogg" \
            trim "$example_start" "$library_example_seconds" fade t 0.5 "$library_example_seconds" 1
    done
    lower=$(echo "$family" | tr '[:upper:]' '[:lower:]')
    "$python" scripts/draw-spectrogram.py "docs/spectrogram-library-$lower.png" --skip "$skip" --seconds 3 "${pieces[@]}" \
        --title "$family: each texture at the pad centre, 3 s each" \
        --caption "kivander-render --preset, seed $seed, Stereo mixed to one channel, default Gain; scripts/analyse-presets.sh"
done

{
    echo "# Texture library: measured descriptors"
    echo
    echo "Written by \`scripts/analyse-presets.sh\` from renders of the library's \`.texture\` files with"
    echo "\`kivander-render --preset\` (seed $seed, 48 kHz, default Gain) measured by \`kivander-analyse\`;"
    echo "do not edit by hand. The sources are \`presets/<Family>/<Name>.preset\`, levelled by"
    echo "\`scripts/level-library.py\`. Anchor renders are ${library_seconds} s in Stereo, measured after the first"
    echo "${skip} s; the measures are those of \`docs/preset-descriptors.md\`, and two texture statistics of"
    echo "\`kivander-analyse\` (30 ERB-spaced bands from 50 Hz to 10 kHz, envelopes compressed by the power 0.3 at"
    echo "400 Hz, 4 s segments): the largest band-envelope kurtosis above 1 kHz (about 3 for air that merges,"
    echo "high for isolated ticks), the mean correlation of neighbouring bands' envelopes (high for"
    echo "broadband crackle) and the power of the bands from 3 to 7 kHz relative to all 30 (the 3–7 kHz share;"
    echo "real fire reads about −16.7 dB). Largest true peak: the pad centre and"
    echo "the quiet corner in Mono, Stereo, 5.1, 7.1 and the octagon (6 s each). Spectrograms:"
    echo "$(for f in "${families[@]}"; do printf '`docs/spectrogram-library-%s.png` ' "$(echo "$f" | tr '[:upper:]' '[:lower:]')"; done)"
    echo
    echo "## Pad centre and quiet corner"
    echo
    echo "| Family | Texture | What it is | LUFS at centre | LUFS at (0, 0) | centre − (0, 0) (LU) | largest dBTP | centroid (Hz) | < 500 Hz (%) | AM rate (Hz) | transients (/s) | envelope kurtosis > 1 kHz (largest) | neighbour-band correlation | 3–7 kHz share (dB) |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    cat "$librows"
    echo
    echo "## Every anchor (Stereo)"
    echo
    echo "Anchor a sits at X = 0.5 (a mod 3), Y = 0.5 (a div 3)."
    echo
    echo "| Texture | anchor | LUFS | dBTP | centroid (Hz) | < 500 Hz (%) | transients (/s) | envelope kurtosis > 1 kHz (largest) | neighbour-band correlation | 3–7 kHz share (dB) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    cat "$anchorrows"
} > docs/texture-library.md
[ "$only_library" = yes ] || echo "analyse-presets: wrote $doc, docs/spectrogram-*.png, docs/audio/*.ogg and docs/random-walk-paths.png" >&2
echo "analyse-presets: wrote docs/texture-library.md, docs/spectrogram-library-*.png and docs/audio/library/*.ogg" >&2
