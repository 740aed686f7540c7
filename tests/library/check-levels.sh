#!/bin/sh
# The level rules of the library: at the pad centre every texture measures
# -20 +/- 3 LUFS (Stereo), its quiet corner (0, 0) at least 10 LU less, and
# neither point peaks above -1 dBTP in Mono, Stereo, 5.1, 7.1 or the octagon.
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
    "$analyse" --skip 2 "$work"/*.wav > "$work/measures.tsv"
    awk -F'\t' -v name="$name" '
        { point = $1; sub(/.*\//, "", point); sub(/\.wav$/, "", point) }
        $3 + 0 > -1 { printf "FAIL: %s: true peak %s dBTP at config-x-y %s\n", name, $3, point; bad = 1 }
        point == "1-0.5-0.5" { centre = $2 }
        point == "1-0-0" { corner = $2 }
        END {
            if (centre < -23 || centre > -17) { printf "FAIL: %s: %s LUFS at the centre\n", name, centre; bad = 1 }
            if (corner != "-inf" && corner > centre - 10) { printf "FAIL: %s: quiet corner %s LUFS, centre %s\n", name, corner, centre; bad = 1 }
            printf "%s: centre %s LUFS, quiet corner %s LUFS\n", name, centre, corner
            exit bad
        }' "$work/measures.tsv" || status=1
    rm -f "$work"/*.wav
done
exit $status
