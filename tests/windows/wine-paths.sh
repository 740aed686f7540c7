#!/usr/bin/env bash
# kivander-render.exe under Wine with file names as Windows users write them:
# letters outside the code page, either separator, any case, "." and "..",
# device names. Run by wine-checks.sh paths, inside its Wine prefix.
#   wine-paths.sh <kivander-render.exe> <texture library> <work dir>
set -uo pipefail
render=$1 library=$2 work=$3
failures=0
check() { # <what> <command...>: one line each, counting failures
    if "${@:2}"; then
        echo "ok      $1"
    else
        echo "FAILED  $1 (exit $status: $(cat "$work/err.txt"))"
        failures=$((failures + 1))
    fi
}
# Runs the tool in <folder> with the arguments; leaves its exit status in
# $status and its messages in err.txt.
run_in() {
    (cd "$1" && wine "$render" "${@:2}") >"$work/out.txt" 2>"$work/err.txt"
    status=$?
}
run() { run_in "$work" "$@"; }
says() { grep -qF -- "$1" "$work/err.txt"; }
W() { winepath -w "$1" 2>/dev/null; }
same_bytes() { cmp -s "$1" "$2"; }
# A saved state that plays the texture at a Windows path as the user program.
write_state() { # <file> <texture's Windows path>
    python3 - "$1" "$2" <<'EOF'
import struct, sys
doc = ("<Root><OtherPresetName>%s</OtherPresetName><Preset>9</Preset></Root>" % sys.argv[2]).encode()
open(sys.argv[1], "wb").write(struct.pack("<II", 0x21324356, len(doc)) + doc + b"\0")
EOF
}

seeded=(--seed 7 --seconds 2 --x 0.5 --y 0.5 --format float)
mkdir -p "$work/ascii" "$work/José" "$work/Звуки" "$work/same" "$work/nul"
cp "$library/Wind/Gale.texture" "$work/ascii/Gale.texture"
cp "$library/Wind/Gale.texture" "$work/José/Ráfaga.texture"
# The user's library, in a profile named after the account "José".
user_presets=$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/KIVA/Presets
mkdir -p "$user_presets/Wind"
cp "$library/Wind/Gale.texture" "$user_presets/Wind/Gale.texture"
cp "$library/Wind/Gale.texture" "$user_presets/Wind/Ráfaga.texture"
write_state "$work/ascii/gale.state" "$(W "$work/ascii/Gale.texture")"
write_state "$work/José/Ráfaga.state" "$(W "$work/José/Ráfaga.texture")"

echo "-- the texture plays from any name, not the fallback"
run "${seeded[@]}" --preset "$(W "$work/ascii/Gale.texture")" --out "$(W "$work/ascii/gale.wav")"
check "the texture from an ASCII path" [ "$status" = 0 ]
run "${seeded[@]}" --program liquid --out "$(W "$work/ascii/fallback.wav")"
check "the fallback sounds different" \
    eval '[ -s "$work/ascii/fallback.wav" ] && ! same_bytes "$work/ascii/gale.wav" "$work/ascii/fallback.wav"'
run "${seeded[@]}" --state "$(W "$work/ascii/gale.state")" --out "$(W "$work/ascii/state.wav")"
check "a state naming the texture by an ASCII path" \
    eval '[ -s "$work/ascii/state.wav" ] && ! same_bytes "$work/ascii/state.wav" "$work/ascii/fallback.wav"'
# <what> <preset or state option> <its value> <output, relative to the work dir>
while IFS='|' read -r what option value output; do
    value=${value//@work@/$(W "$work")}
    rm -f "$work/$output"
    run "${seeded[@]}" "$option" "$value" --out "${output//\//\\}"
    reference=$work/ascii/gale.wav
    [ "$option" = --state ] && reference=$work/ascii/state.wav
    check "$what" same_bytes "$reference" "$work/$output"
done <<'EOF'
--preset C:\…\José\Ráfaga.texture, out to Звуки\костёр.wav|--preset|@work@\José\Ráfaga.texture|Звуки/костёр.wav
--preset with forward slashes|--preset|@work@/José/Ráfaga.texture|José/slashes.wav
--preset Wind/Ráfaga from the José account's library|--preset|Wind/Ráfaga|José/library.wav
--preset Wind\Ráfaga|--preset|Wind\Ráfaga|José/backslash.wav
--preset Wind\Gale|--preset|Wind\Gale|Звуки/gale.wav
--preset wind\gale.texture|--preset|wind\gale.texture|Звуки/gale-lower.wav
--state José\Ráfaga.state naming José\Ráfaga.texture|--state|@work@\José\Ráfaga.state|Звуки/состояние.wav
EOF
run "${seeded[@]}" --preset 'José\Ráfaga.texture' --out 'Звуки\ветер.wav' --pad-trace 'Звуки\след.csv'
check "a pad trace named in Cyrillic" [ -s "$work/Звуки/след.csv" ]
run --variations 2 --seconds 1 --seed 3 --preset 'José\Ráfaga.texture' --out 'Звуки\партия\{program}_{n}.wav'
check "a batch into a missing folder is refused before any work" \
    eval '[ "$status" = 1 ] && says "Звуки\партия" && [ ! -e "$work/Звуки/партия" ]'
mkdir -p "$work/Звуки/партия"
run --variations 2 --seconds 1 --seed 3 --preset 'José\Ráfaga.texture' --out 'Звуки\партия\{program}_{n}.wav'
check "{program} is the texture's name" [ -s "$work/Звуки/партия/Ráfaga_1.wav" -a -s "$work/Звуки/партия/Ráfaga_2.wav" ]
check "the batch's report lies beside its first file" [ -s "$work/Звуки/партия/report.json" ]
run --seconds 1 --program wind --out 'missing\wind.wav'
check "a single file into a missing folder fails naming it" eval '[ "$status" = 1 ] && says "missing\wind.wav"'

echo "-- no spelling of an input is written over"
cp "$library/Wind/Gale.texture" "$work/same/gale"
cp "$work/ascii/gale.state" "$work/same/state"
before=$(md5sum "$work/same/gale" "$work/same/state")
same=$(W "$work/same")
forward=${same//\\//}
# <input option> <input> <output option> <output>, run in the same folder
while IFS='|' read -r in_option input out_option output; do
    input=${input//@same@/$same} input=${input//@forward@/$forward}
    output=${output//@same@/$same} output=${output//@forward@/$forward}
    run_in "$work/same" --seconds 1 --program wind "$in_option" "$input" "$out_option" "$output"
    check "$in_option $input and $out_option $output are refused" \
        eval '[ "$status" = 2 ] && says "$in_option" && says "$out_option" && says "the same file"'
done <<'EOF'
--preset|@same@\gale|--out|@forward@/gale
--preset|@same@\gale|--out|@same@\GALE
--preset|@forward@/Gale|--out|.\gale
--preset|gale|--out|..\same\gale
--preset|@same@\gale|--out|@same@\.\sub\..\gale
--preset|@same@\gale|--out|@same@\gale.
--state|@same@\state|--out|@forward@/STATE
--state|state|--out|..\SAME\State
--out|@same@\take.wav|--pad-trace|@forward@/TAKE.WAV
--out|take.wav|--pad-trace|.\Take.wav
EOF
check "the inputs are unchanged" [ "$(md5sum "$work/same/gale" "$work/same/state")" = "$before" ]
check "nothing was written beside them" [ "$(ls "$work/same")" = "$(printf 'gale\nstate')" ]

echo "-- NUL"
for device in NUL nul; do
    run_in "$work/nul" --seconds 1 --program wind --out "$device"
    check "--out $device is written and discarded" eval '[ "$status" = 0 ] && [ -z "$(ls -A "$work/nul")" ]'
done

echo "$failures failed"
[ "$failures" = 0 ]
