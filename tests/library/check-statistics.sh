#!/bin/sh
# The band statistics that tell the library's textures from what they imitate.
# Winds: at each of the nine anchors every band above 1 kHz keeps an envelope
# kurtosis of 2.5 to 5, as real wind does; leaves or ice that stand out of the
# air as rare ticks push it far higher. Sparse rain: at X = 0.5 (Y = 0, 0.5, 1)
# separate drops are heard, more than one onset per second. Fires: a crackle
# is broadband, so neighbouring bands' envelopes rise together (a mean
# correlation of at least 0.4) at every anchor, the quiet corner's soft ticks
# or glow included (in the scenes the corner's fire rests), and the bands from
# 3 to 7 kHz hold within 1.5 dB of real fire's share of the power, -16.7 dB
# (bonfire, measured against recordings of real fire before it was
# rebalanced, read 1.7 dB darker there: -18.4 dB). The factory fire programs
# keep the same rules. 20 s renders, seed 11, Stereo.
#   check-statistics.sh <built library dir> <kivander-render> <kivander-analyse> <work dir>
set -eu
library=$1 render=$2 analyse=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
status=0

# measure <texture file or program name> <points...>: renders the points and
# prints the analyser's lines.
measure() {
    texture=$1 source=--preset
    [ -f "$texture" ] || source=--program
    shift
    for point in "$@"; do
        x=${point%,*} y=${point#*,}
        "$render" $source "$texture" --config 1 --x "$x" --y "$y" --seconds 20 --seed 11 \
            --out "$work/$x-$y.wav" 2> /dev/null
    done
    "$analyse" --skip 2 "$work"/*.wav
    rm -f "$work"/*.wav
}

for texture in "$library"/Wind/*.texture; do
    name=${texture#"$library"/} name=${name%.texture}
    measure "$texture" 0,0 0.5,0 1,0 0,0.5 0.5,0.5 1,0.5 0,1 0.5,1 1,1 > "$work/measures.tsv"
    # Column 15: the largest band-envelope kurtosis above 1 kHz.
    awk -F'\t' -v name="$name" '
        { point = $1; sub(/.*\//, "", point); sub(/\.wav$/, "", point)
          if (!($15 + 0 >= 2.5 && $15 + 0 <= 5.0)) { printf "FAIL: %s: band kurtosis %s above 1 kHz at x-y %s\n", name, $15, point; bad = 1 }
          if ($15 + 0 > worst) worst = $15 + 0 }
        END { printf "%s: largest band kurtosis above 1 kHz %.1f\n", name, worst; exit bad }' "$work/measures.tsv" || status=1
done

for name in "Water/Light Rain" "Water/Drizzle" "Water/Creek" "Water/Heavy Rain"; do
    measure "$library/$name.texture" 0.5,0 0.5,0.5 0.5,1 > "$work/measures.tsv"
    # Column 10: onsets per second above 1 kHz.
    awk -F'\t' -v name="$name" '
        { point = $1; sub(/.*\//, "", point); sub(/\.wav$/, "", point)
          if (!($10 + 0 > 1.0)) { printf "FAIL: %s: %s separate drops per second at x-y %s\n", name, $10, point; bad = 1 }
          rates = rates " " $10 }
        END { printf "%s: drops per second at X = 0.5:%s\n", name, rates; exit bad }' "$work/measures.tsv" || status=1
done
all_points="0,0 0.5,0 1,0 0,0.5 0.5,0.5 1,0.5 0,1 0.5,1 1,1"
for texture in "$library"/Fire/*.texture "$library/Scenes/Campfire by a Stream.texture" \
    "$library/Scenes/Fire in the Rain.texture" flame bonfire fireball; do
    name=${texture#"$library"/} name=${name%.texture}
    [ "$name" != "Fire/Gas Burner" ] || continue # a steady hiss: it does not crackle
    # A scene's other half (a stream, rain) has its own balance, and in its
    # quiet corner the fire rests under the water.
    case $name in Scenes/*) scene=yes ;; *) scene=no ;; esac
    measure "$texture" $all_points > "$work/measures.tsv"
    # Column 16: the mean correlation of neighbouring bands' envelopes; 17: the 3-7 kHz share.
    awk -F'\t' -v name="$name" -v scene=$scene -v real=-16.7 '
        { point = $1; sub(/.*\//, "", point); sub(/\.wav$/, "", point)
          crackles = scene == "no" || point != "0-0"
          if (crackles && !($16 + 0 >= 0.4)) { printf "FAIL: %s: neighbour-band correlation %s at x-y %s\n", name, $16, point; bad = 1 }
          if (scene == "no" && !($17 - real >= -1.5 && $17 - real <= 1.5)) { printf "FAIL: %s: 3-7 kHz share %s dB at x-y %s\n", name, $17, point; bad = 1 }
          if (crackles && (least == "" || $16 + 0 < least)) least = $16 + 0
          shares = shares " " $17 }
        END { printf "%s: least neighbour-band correlation %.2f, 3-7 kHz share (dB):%s\n", name, least, shares; exit bad }' "$work/measures.tsv" || status=1
done
exit $status
