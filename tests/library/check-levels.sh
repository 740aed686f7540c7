#!/bin/sh
# The level rules of the library: at the pad centre every texture measures
# -20 +/- 3 LUFS (Stereo), its quiet corner (0, 0) at least 10 LU less, and
# neither point peaks above -1 dBTP in Mono, Stereo, 5.1, 7.1 or the octagon.
# Loudness rises with X: along each row of the pad (Y = 0, 0.5, 1) the anchor
# at X = 0.5 is at least 1 LU louder than X = 0, and X = 1 at least 1 LU
# louder than X = 0.5. Slow gusts must not decide a short render's level: 10 s
# at the centre stay within +/- 2 LU of their mean over four seeds. Grains
# meet at random between the anchors too: a minute's random walk over the pad
# keeps under -1 dBTP as well.
#   check-levels.sh <built library dir> <kivander-render> <kivander-analyse> <work dir>
set -eu
library=$1 render=$2 analyse=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
status=0
for texture in "$library"/*/*.texture; do
    name=${texture#"$library"/} name=${name%.texture}
    for config in 0 1 2 5 8; do
        for point in "0.5 0.5" "0 0"; do
            set -- $point
            "$render" --preset "$texture" --config $config --x $1 --y $2 --seconds 8 --seed 7 \
                --out "$work/$config-$1-$2.wav" 2> /dev/null
        done
    done
    for point in "0.5 0" "1 0" "0 0.5" "1 0.5" "0 1" "0.5 1" "1 1"; do
        set -- $point
        "$render" --preset "$texture" --config 1 --x $1 --y $2 --seconds 8 --seed 7 \
            --out "$work/1-$1-$2.wav" 2> /dev/null
    done
    for seed in 1 2 3 4; do
        "$render" --preset "$texture" --config 1 --x 0.5 --y 0.5 --seconds 12 --seed $seed --out "$work/seed-$seed.wav" \
            2> /dev/null
    done
    "$render" --preset "$texture" --config 1 --x 0.3 --y 0.6 --walk mixed --walk-speed 3 --seconds 60 --seed 3 \
        --out "$work/walk.wav" 2> /dev/null
    "$analyse" --skip 2 "$work"/*.wav > "$work/measures.tsv"
    awk -F'\t' -v name="$name" '
        { point = $1; sub(/.*\//, "", point); sub(/\.wav$/, "", point) }
        $3 + 0 > -1 { printf "FAIL: %s: true peak %s dBTP at config-x-y %s\n", name, $3, point; bad = 1 }
        point == "1-0.5-0.5" { centre = $2 }
        point == "1-0-0" { corner = $2 }
        point ~ /^1-/ { split(point, p, "-"); lufs[p[2] "," p[3]] = $2 }
        point ~ /^seed-/ { seeds = seeds " " $2; n++; sum += $2
                           if (n == 1 || $2 + 0 < low) low = $2 + 0
                           if (n == 1 || $2 + 0 > high) high = $2 + 0 }
        END {
            if (centre < -23 || centre > -17) { printf "FAIL: %s: %s LUFS at the centre\n", name, centre; bad = 1 }
            if (corner != "-inf" && corner > centre - 10) { printf "FAIL: %s: quiet corner %s LUFS, centre %s\n", name, corner, centre; bad = 1 }
            split("0 0.5 1", ys, " ")
            for (r = 1; r <= 3; r++) {
                y = ys[r]; l0 = lufs["0," y]; l1 = lufs["0.5," y]; l2 = lufs["1," y]
                if ((l0 != "-inf" && l1 + 0 < l0 + 1) || l2 + 0 < l1 + 1) {
                    printf "FAIL: %s: LUFS along X at Y = %s: %s %s %s\n", name, y, l0, l1, l2; bad = 1
                }
            }
            mean = sum / n
            if (high - mean > 2 || mean - low > 2) { printf "FAIL: %s: 10 s at the centre over seeds:%s LUFS\n", name, seeds; bad = 1 }
            printf "%s: centre %s LUFS, quiet corner %s LUFS, seeds%s\n", name, centre, corner, seeds
            exit bad
        }' "$work/measures.tsv" || status=1
    rm -f "$work"/*.wav
done
exit $status
