#!/bin/sh
# Starts the Standalone on the current display and checks that its window
# with the editor appears and that it keeps running until stopped.
app="$1"
"$app" & pid=$!
for i in $(seq 1 50); do
    if xwininfo -root -tree | grep -q '"Kivander"'; then
        sleep 2
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid"; wait "$pid" 2>/dev/null
            echo "the Standalone opened its window and kept running"
            exit 0
        fi
        echo "the Standalone exited after opening its window"; exit 1
    fi
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited before opening a window"; exit 1; }
    sleep 0.2
done
kill "$pid" 2>/dev/null
echo "no Kivander window after 10 seconds"
exit 1
