#!/usr/bin/env bash
# Runs a check of the Windows build under Wine, headless, in a throw-away
# Wine prefix.
#   wine-checks.sh vst3|render|clap|paths|standalone <windows tree> <Linux kivander-render> <work dir>
# vst3:       the hosting test program loads Kivander.vst3 (and compares a hosted
#             bonfire's loudness with the Linux render's, and plays a texture
#             from a path with "José" and "Ráfaga" in it).
# render:     kivander-render.exe writes the seeded bonfire the Linux tool writes,
#             sample for sample within KIVANDER_RENDER_TOLERANCE.
# clap:       the CLAP host test loads Kivander.clap: the seeded bonfire within
#             KIVANDER_RENDER_TOLERANCE of the Linux render, parameters, state,
#             instances, and its window in a Win32 window (a picture is left in
#             the work dir).
# paths:      kivander-render.exe takes file names as Windows users write them:
#             letters of any script, either separator, any case, NUL.
# standalone: Kivander.exe opens its window, takes a click on its pad and saves
#             it when its window is closed (screenshots are left in the work
#             dir).
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 vst3|render|clap|paths|standalone <windows tree> <Linux kivander-render> <work dir>" >&2
    exit 2
fi
# The largest sample difference allowed between the renders
# (tests/windows/CMakeLists.txt sets it).
if [ "$1" = render ]; then
    tolerance=${KIVANDER_RENDER_TOLERANCE:?set KIVANDER_RENDER_TOLERANCE, the largest sample difference allowed}
fi
# Everything on one virtual screen of its own.
if [ -z "${KIVANDER_UNDER_XVFB:-}" ]; then
    KIVANDER_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
check=$1 tree=$2 linux_render=$3 work=$4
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
clap)
    KIVANDER_CLAP_PLUGIN=$(wine_path "$artefacts/CLAP/Kivander.clap") \
        KIVANDER_CLAP_REFERENCE=$(wine_path "$work/linux.wav") \
        KIVANDER_CLAP_SCREENSHOT=$(wine_path "$work/clap-window.ppm") \
        wine "$tree/tests/windows/clap_host_tests.exe"
    ;;
standalone)
    # Wine 8 shows only the Standalone's first frame by itself (its wait for
    # the screen's vertical blank, which JUCE 7 repaints by, is a stub), so a
    # click is proven by what the Standalone saves: the window opens and draws,
    # a click on the pad goes through the X server, and closing the window the
    # way its close box and Alt+F4 do (WM_CLOSE) saves the place clicked in its
    # settings. Screenshots of the first frame and of the window repainted
    # after the click are left in the work dir.
    wine "$artefacts/Standalone/Kivander.exe" 2>"$work/standalone.log" &
    app=$!
    window=
    for _ in $(seq 60); do
        window=$(xdotool search --onlyvisible --name '^Kivander$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 1
    done
    [ -n "$window" ] || { echo "the Standalone's window did not open"; exit 1; }
    sleep 15
    import -window root "$work/standalone.png"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "the Standalone's window opened: ${WIDTH}x$HEIGHT at $X,$Y"
    # The editor sits inside JUCE's 1-pixel border, under its 26-pixel title
    # bar; (675, 96) in the editor is the pad's point at X 0.8.
    xdotool mousemove --sync $((X + 1 + 675)) $((Y + 27 + 96)) click 1
    sleep 2
    wine "$tree/tests/windows/redraw_window.exe" Kivander
    sleep 3
    import -window root "$work/after-click.png"
    wine taskkill /im Kivander.exe >/dev/null 2>&1
    for _ in $(seq 30); do
        kill -0 $app 2>/dev/null || break
        sleep 1
    done
    if kill -0 $app 2>/dev/null; then
        echo "the Standalone did not quit when its window was closed"
        exit 1
    fi
    settings=$(find "$WINEPREFIX/drive_c/users" -name Kivander.settings | head -n 1)
    [ -n "$settings" ] || { echo "the Standalone saved no settings"; exit 1; }
    # The saved plug-in state is JUCE's base-64 of the state document.
    x=$(python3 - "$settings" <<'PYTHON'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
saved = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', text)
if not saved:
    sys.exit(sys.argv[1] + ": no saved plug-in state")
size, encoded = int(saved.group(1)), saved.group(2)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = sum(table.index(c) << (6 * i) for i, c in enumerate(encoded))
state = (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
print(re.search(rb"<X>([^<]*)</X>", state).group(1).decode())
PYTHON
    )
    echo "after the click on the pad the Standalone saved X = $x"
    awk -v x="$x" 'BEGIN { exit !(x >= 0.78 && x <= 0.82) }'
    ;;
*)
    echo "$0: unknown check '$check' (vst3, render, clap or standalone)" >&2
    exit 2
    ;;
esac
