#!/usr/bin/env bash
# Builds the browser version into BUILD/web/site: FFTW for WebAssembly from
# Debian's fftw3 source package (once, kept in BUILD/web/fftw), then the
# CMake tree BUILD/web cross-built with cmake/wasm-toolchain.cmake, whose
# target web_site makes the module and the page.
set -euo pipefail

usage() {
    cat <<'EOF2'
usage: scripts/build-web.sh [--help] BUILD

Builds the page and the WebAssembly instrument into BUILD/web/site, from a
native build folder BUILD that has built the targets host-tools,
texture-library and kivander_pictures (scripts/serve-web.sh builds them).
The first run also fetches Debian's fftw3 source package and compiles it
with emscripten (measured once: 46 minutes on two cores kept busy by other
builds, 28 of them in its configure); later runs reuse it.
EOF2
}

case "${1:-}" in
--help | -h) usage; exit 0 ;;
-*) echo "build-web.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
"") echo "build-web.sh: give the build folder" >&2; usage >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "build-web.sh: one build folder only" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$1/host-tools.cmake" ] || { echo "build-web.sh: $1: not a configured native build folder" >&2; exit 1; }
build=$(cd "$1" && pwd)
out=$build/web
# emcc's JavaScript steps need Debian's node modules, whichever node is on PATH.
export NODE_PATH=/usr/share/nodejs

for tool in emcc em++ emconfigure emmake apt-get dpkg-source; do
    command -v "$tool" >/dev/null || { echo "build-web.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for f in "$build/resources/pictures/pictures/PAD_Fire.jpg" "$build/presets/library/Fire/Campfire.texture"; do
    [ -f "$f" ] || {
        echo "build-web.sh: $f is missing: build the targets host-tools texture-library kivander_pictures in $build" >&2
        exit 1
    }
done

# ---- FFTW ------------------------------------------------------------------
fftw=$out/fftw
if [ ! -f "$fftw/lib/pkgconfig/fftw3f.pc" ]; then
    start=$(date +%s)
    source=$("$repo/scripts/fetch-debian-source.sh" "$out/debian-sources" fftw3)
    work=$out/fftw-build
    rm -rf "$work" "$fftw"
    cp -a "$source" "$work"
    echo "build-web.sh: compiling FFTW with emscripten (measured once: 46 minutes on two busy cores)"
    # The slow timer: FFTW's cycle counter reads 0 in wasm, and planning would never end.
    (cd "$work" &&
        emconfigure ./configure --quiet --host=wasm32 --prefix="$fftw" --enable-float --disable-fortran \
            --disable-threads --disable-shared --enable-static --with-slow-timer --enable-generic-simd128 \
            CFLAGS="-O3 -msimd128" >configure.log 2>&1 &&
        emmake make -j"$(nproc)" >make.log 2>&1 && emmake make install >install.log 2>&1) || {
        echo "build-web.sh: the FFTW build failed: see $work/*.log" >&2
        rm -rf "$fftw"
        exit 1
    }
    rm -rf "$work"
    echo "build-web.sh: FFTW built in $(($(date +%s) - start)) s"
fi

# ---- the instrument and the page ---------------------------------------------
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake -Wno-dev -S "$repo" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/wasm-toolchain.cmake" -DKIVANDER_WASM_PREFIX="$fftw" \
        -DKIVANDER_HOST_TOOLS="$build" >"$out/configure.log" 2>&1 || {
        echo "build-web.sh: configuring $out failed: see $out/configure.log" >&2
        rm -f "$out/CMakeCache.txt"
        exit 1
    }
fi
cmake --build "$out" --target web_site
echo "build-web.sh: built $out/site ($(du -skL "$out/site" | cut -f1) kB)"
