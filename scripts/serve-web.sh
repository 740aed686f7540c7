#!/usr/bin/env bash
# Builds what the browser version is missing and serves it on 127.0.0.1.
set -euo pipefail

usage() {
    cat <<'EOF2'
usage: scripts/serve-web.sh [--help] [--port PORT] [--build BUILD]

Builds the browser version of Kivander (the engine as WebAssembly and the
page in web/) where anything is missing, then serves it on
http://127.0.0.1:PORT/ until interrupted. A browser needs that address, not
a file:// one: audio worklets only run in a secure context.

  --port PORT    the port to listen on (default 8000)
  --build BUILD  the native build folder to build in and use (default build)
EOF2
}

repo=$(cd "$(dirname "$0")/.." && pwd)
port=8000
build=$repo/build
while [ $# -gt 0 ]; do
    case "$1" in
    --help | -h) usage; exit 0 ;;
    --port)
        [[ "${2:-}" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] ||
            { echo "serve-web.sh: --port: expected a port from 1 to 65535" >&2; exit 2; }
        port=$2; shift 2 ;;
    --build)
        [ -n "${2:-}" ] || { echo "serve-web.sh: --build: give a folder" >&2; exit 2; }
        build=$2; shift 2 ;;
    *) echo "serve-web.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

# The page's data comes from the native build: the engine's generated
# tables, the pad pictures and the compiled texture library.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target host-tools texture-library kivander_pictures >/dev/null
"$repo/scripts/build-web.sh" "$build"

echo "Kivander in your browser: http://127.0.0.1:$port/ (Ctrl-C stops it)"
cd "$build/web/site"
exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$port" >/dev/null
