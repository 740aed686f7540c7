#!/bin/sh
# Starts the Standalone on the current display, in a home folder of its own,
# and checks that its window appears with the editor alone (no notice bar
# above it: the Standalone opens no audio input, so there is no feedback
# warning), that it keeps running until stopped, and that the audio device
# settings were written down before it was killed.
app="$1"
HOME=$(mktemp -d); export HOME
trap 'rm -rf "$HOME"' EXIT
"$app" & pid=$!
for i in $(seq 1 50); do
    if xwininfo -root -tree | grep -q '"Kivander"'; then
        sleep 2
        window=$(xwininfo -root -tree | grep '"Kivander"' | head -1)
        kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited after opening its window"; exit 1; }
        kill "$pid"; wait "$pid" 2>/dev/null
        # The editor is 310 high; the title bar and frame add under 30.
        height=$(echo "$window" | sed -nE 's/.* [0-9]+x([0-9]+)[+-][0-9]+[+-][0-9]+ .*/\1/p')
        [ -n "$height" ] && [ "$height" -lt 340 ] || { echo "window $height high: a notice bar sits above the editor"; exit 1; }
        grep -q audioSetup "$HOME/.config/Kivander.settings" 2>/dev/null ||
            { echo "no audio device settings in $HOME/.config/Kivander.settings"; exit 1; }
        echo "the Standalone opened its window ($height high), kept running and kept its device settings"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited before opening a window"; exit 1; }
    sleep 0.2
done
kill "$pid" 2>/dev/null
echo "no Kivander window after 10 seconds"
exit 1
