#!/usr/bin/env bash
# Builds the browser version into BUILD/web/site: the engine compiled to
# WebAssembly with Debian's emscripten, FFTW (single precision) compiled from
# Debian's fftw3 source package, the page from web/, the pad pictures and the
# texture library. FFTW is built once and kept in BUILD/web/fftw.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/build-web.sh [--help] BUILD

Builds the page and the WebAssembly engine into BUILD/web/site, from a
native build folder BUILD that has built the targets kivander_engine_data,
texture-library and kivander_pictures (scripts/serve-web.sh builds them).
The first run also fetches Debian's fftw3 source package and compiles it
with emscripten (about 10 minutes on 2 cores); later runs reuse it.
EOF
}

case "${1:-}" in
--help | -h) usage; exit 0 ;;
-*) echo "build-web.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
"") echo "build-web.sh: give the build folder" >&2; usage >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "build-web.sh: one build folder only" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
[ -d "$1" ] || { echo "build-web.sh: $1: no such folder" >&2; exit 1; }
build=$(cd "$1" && pwd)
out=$build/web
# emcc's JavaScript steps need Debian's node modules, whichever node is on PATH.
export NODE_PATH=/usr/share/nodejs

for tool in emcc em++ emconfigure emmake apt-get dpkg-source; do
    command -v "$tool" >/dev/null || { echo "build-web.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
generated=$build/resources/generated
pictures=$build/resources/pictures/pictures
library=$build/presets/library
for f in "$generated/generator_tables.cpp" "$generated/grain_packs.cpp" "$generated/fire_loops.cpp" \
    "$generated/factory_presets.cpp" "$pictures/PAD_Fire.jpg" "$library/Fire/Campfire.png"; do
    [ -f "$f" ] || {
        echo "build-web.sh: $f is missing: build the targets kivander_engine_data texture-library kivander_pictures in $build" >&2
        exit 1
    }
done

# ---- FFTW ------------------------------------------------------------------
fftw=$out/fftw
if [ ! -f "$fftw/lib/libfftw3f.a" ]; then
    work=$out/fftw-build
    rm -rf "$work"
    mkdir -p "$work/sources" "$work/lists/partial" "$work/cache/archives/partial"
    # The source package through a private sources list and private state
    # folders: the system's apt configuration stays as it is.
    sources=$(grep -l '^URIs: *http://deb.debian.org/debian$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 || true)
    uri=http://deb.debian.org/debian
    [ -n "$sources" ] && uri=$(sed -n 's/^URIs: *//p' "$sources" | head -1)
    cat >"$work/sources/src.sources" <<EOF
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt_options=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$work/sources"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
    echo "build-web.sh: fetching Debian's fftw3 source package"
    apt-get "${apt_options[@]}" -qq update
    (cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only fftw3 2>/dev/null)
    (cd "$work" && dpkg-source -x ./fftw3_*.dsc src >/dev/null)
    echo "build-web.sh: compiling FFTW with emscripten (about 10 minutes)"
    (cd "$work/src" &&
        emconfigure ./configure --quiet --host=wasm32 --prefix="$fftw" --enable-float --disable-fortran \
            --disable-threads --disable-shared --enable-static --with-slow-timer CFLAGS=-O3 >../configure.log 2>&1 &&
        emmake make -j2 >../make.log 2>&1 && emmake make install >../install.log 2>&1) || {
        echo "build-web.sh: the FFTW build failed: see $work/*.log" >&2
        rm -rf "$fftw"
        exit 1
    }
    rm -rf "$work"
fi

# ---- the engine --------------------------------------------------------------
objects=$out/objects
mkdir -p "$objects"
sources=("$repo"/preset/*.cpp "$repo"/generator/*.cpp "$repo"/engine/*.cpp "$repo"/resources/FactoryPresets.cpp
    "$repo"/resources/ImpulseResponses.cpp "$generated"/*.cpp "$repo"/instrument/PresetCheck.cpp "$repo"/instrument/QuotedText.cpp
    "$repo"/apps/web/WebEngine.cpp)
flags=(-O3 -DNDEBUG -std=c++17 -I"$repo" -I"$build/generated" -I"$fftw/include")
linked=()
for source in "${sources[@]}"; do
    object=$objects/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o
    # Headers change too: rebuild everything whenever any header is newer.
    if [ ! -f "$object" ] || [ "$source" -nt "$object" ] ||
        [ -n "$(find "$repo/preset" "$repo/generator" "$repo/engine" "$repo/resources" "$repo/processor" \
            "$repo/apps/preset" "$repo/instrument" -name '*.h' -newer "$object" -print -quit)" ]; then
        em++ "${flags[@]}" -c "$source" -o "$object"
    fi
    linked+=("$object")
done
exports=kv_create,kv_hop,kv_program,kv_program_name,kv_program_count,kv_preset_buffer,kv_preset_size,kv_load_preset
exports+=,kv_set_parameter,kv_parameter_count,kv_parameter_name,kv_parameter_default,kv_set_mono,kv_render
exports+=,kv_output,kv_meter,kv_parameter_shown,kv_parameter_suffix,kv_check_preset,kv_message
site=$out/site
mkdir -p "$site"
em++ -O3 --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH=0 -sINITIAL_MEMORY=128MB \
    "-sEXPORTED_FUNCTIONS=$(sed 's/[^,]*/_&/g' <<<"$exports")" "${linked[@]}" "$fftw/lib/libfftw3f.a" \
    -o "$site/kivander.part.wasm"
mv "$site/kivander.part.wasm" "$site/kivander.wasm"

# ---- the page ----------------------------------------------------------------
# The page's own files are linked, so edits in web/ show on reload.
for f in "$repo"/web/* "$repo/README.md" "$repo/docs"; do ln -sfn "$f" "$site/$(basename "$f")"; done
mkdir -p "$site/pictures"
cp -u "$pictures"/PAD_*.jpg "$site/pictures/"
rm -rf "$site/library"
cp -r "$library" "$site/library"
# The texture list the page offers, by family.
(cd "$site/library" && find . -name '*.texture' | sed 's|^\./||; s|\.texture$||' | sort) >"$site/library.txt"
echo "build-web.sh: built $site ($(du -sk "$site" | cut -f1) kB)"
