#!/usr/bin/env bash
# Runs a check of the Windows build under Wine, headless, in a throw-away
# Wine prefix.
#   wine-checks.sh vst3|render|paths|standalone <windows tree> <Linux kivander-render> <work dir>
# vst3:       the hosting test program loads Kivander.vst3 (and compares a hosted
#             bonfire's loudness with the Linux render's, and plays a texture
#             from a path with "José" and "Ráfaga" in it).
# render:     kivander-render.exe writes the seeded bonfire the Linux tool writes,
#             sample for sample within KIVANDER_RENDER_TOLERANCE.
# paths:      kivander-render.exe takes file names as Windows users write them:
#             letters of any script, either separator, any case, NUL.
# standalone: Kivander.exe opens its window; a screenshot is left in the work dir.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 vst3|render|paths|standalone <windows tree> <Linux kivander-render> <work dir>" >&2
    exit 2
fi
# Everything on one virtual screen of its own.
if [ -z "${KIVANDER_UNDER_XVFB:-}" ]; then
    KIVANDER_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
check=$1 tree=$2 linux_render=$3 work=$4
# Largest difference allowed between the two renders' samples (-100 dBFS).
tolerance=${KIVANDER_RENDER_TOLERANCE:-1e-5}
rm -rf "$work" && mkdir -p "$work"
# Wine takes absolute paths only.
work=$(cd "$work" && pwd) tree=$(cd "$tree" && pwd)
artefacts=$tree/processor/Kivander_artefacts/Release

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Names reach Wine as UTF-8; Windows programs see them in the Western code
# page (1252), where "José" has a narrow spelling and "Звуки" has none.
export LC_ALL=C.UTF-8
# The account, and so the profile folder that holds %APPDATA%, of a user
# whose name is outside ASCII.
export USER=José
# The seeded bonfire as the Linux tool renders it.
bonfire=(--program bonfire --seed 7 --x 0.5 --y 0.5 --seconds 10 --format float)
"$linux_render" "${bonfire[@]}" --out "$work/linux.wav"

wine_path() { winepath -w "$1" 2>/dev/null; }
library=$tree/presets/library
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1

case $check in
vst3)
    # JUCE 7.0.5's Windows hosting finds nothing in the bundle folder under
    # Wine; it loads the module inside it, as hosts of the older layout do.
    # A texture that plays nothing, where the fallback a missing file gets
    # is audible.
    mkdir -p "$work/José"
    preset_tool=$(dirname "$linux_render")/kivander-preset
    "$preset_tool" decode "$library/Wind/Gale.texture" - |
        sed -E 's/"(gainDb|levelDb|levelModDb)": -?[0-9.e+]+/"\1": -140/g' >"$work/silent.json"
    "$preset_tool" encode "$work/silent.json" "$work/José/Ráfaga.texture"
    wine "$tree/tests/windows/windows_host_tests_artefacts/Release/windows_host_tests.exe" \
        "$(wine_path "$artefacts/VST3/Kivander.vst3/Contents/x86_64-win/Kivander.vst3")" "$(wine_path "$work/linux.wav")" \
        "$(wine_path "$work/José/Ráfaga.texture")"
    ;;
paths)
    "$(dirname "$0")/wine-paths.sh" "$tree/apps/kivander-render.exe" "$library" "$work"
    ;;
render)
    wine "$tree/apps/kivander-render.exe" "${bonfire[@]}" --out "$(wine_path "$work/windows.wav")"
    if cmp -s "$work/linux.wav" "$work/windows.wav"; then
        echo "kivander-render.exe wrote the same bytes as the Linux tool"
        exit 0
    fi
    # The largest sample difference, by mixing one render with the other inverted.
    difference=$(sox -m -v 1 "$work/linux.wav" -v -1 "$work/windows.wav" -n stat 2>&1 |
        awk '/Maximum amplitude/ {print $3}')
    echo "largest sample difference from the Linux render: $difference (allowed $tolerance)"
    awk -v d="$difference" -v t="$tolerance" 'BEGIN { exit !(d != "" && d <= t) }'
    ;;
standalone)
    # Opens the Standalone, waits for its window, photographs the screen.
    sh -c '
        wine "$1" & app=$!
        for _ in $(seq 60); do
            xwininfo -root -tree | grep -q "\"Kivander\"" && break
            sleep 1
        done
        sleep 15
        import -window root "$2/standalone.png"
        xwininfo -root -tree | grep "\"Kivander\"" > "$2/window.txt" || true
        kill $app; wineserver -k || true
        [ -s "$2/window.txt" ]' opener "$artefacts/Standalone/Kivander.exe" "$work"
    echo "the Standalone's window opened: $(cat "$work/window.txt")"
    ;;
*)
    echo "$0: unknown check '$check' (vst3, render or standalone)" >&2
    exit 2
    ;;
esac
