#!/usr/bin/env bash
# Cross-builds Kivander for 64-bit Windows on Debian with MinGW-w64 and packs
# the VST3, the CLAP, the Standalone, kivander-render.exe and the texture
# library into a zip with INSTALL.txt, the licence and the credits. Installs
# what is missing first.
#   scripts/build-windows.sh [--host-tree <native build tree>] [<build dir>]
# <build dir> (default build-windows) keeps the cross-built libraries
# (libraries/), the native asset makers (host/, unless --host-tree names a
# native tree to take them from) and the Windows tree (win/).
set -euo pipefail
usage() { echo "usage: $0 [--host-tree <native build tree>] [<build dir>]"; }
host_tree=
build=
while (($#)); do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --host-tree)
        [ $# -ge 2 ] || { echo "$0: --host-tree: give a native build tree" >&2; usage >&2; exit 2; }
        host_tree=$2; shift 2 ;;
    -*) echo "$0: $1: unknown option" >&2; usage >&2; exit 2 ;;
    *)
        [ -z "$build" ] || { echo "$0: $1: one build dir only" >&2; usage >&2; exit 2; }
        build=$1; shift ;;
    esac
done
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${build:-$repo/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ -n "$host_tree" ]; then
    [ -f "$host_tree/CMakeCache.txt" ] || { echo "$0: --host-tree $host_tree: not a configured build tree" >&2; exit 2; }
    host_tree=$(cd "$host_tree" && pwd)
fi
start=$(date +%s)

"$repo/scripts/install-deps.sh" --windows
"$repo/scripts/build-windows-libraries.sh" "$build/libraries"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ -z "$host_tree" ]; then
    host_tree=$build/host
    echo "Building the asset makers for this machine"
    cmake -S "$repo" -B "$host_tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVANDER_BUILD_TESTS=OFF \
        -DKIVANDER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$host_tree" --target host-tools >/dev/null

echo "Cross-building for Windows"
# JUCE's CMake files live under the build machine's own library folder.
juce_config=$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)
juce_dir=$(dirname "$juce_config")
win=$build/win
cmake -S "$repo" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/windows-toolchain.cmake" \
    -DKIVANDER_WINDOWS_PREFIX="$build/libraries/prefix" -DKIVANDER_HOST_TOOLS="$host_tree" \
    -DJUCE_DIR="$juce_dir" -DKIVANDER_BUILD_TESTS=OFF -DKIVANDER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$win" --target Kivander_VST3 Kivander_CLAP Kivander_Standalone kivander-render texture-library \
    windows_host_tests clap_host_tests redraw_window

version=$(sed -n "s/^project(Kivander VERSION \([0-9.]*\).*/\1/p" "$repo/CMakeLists.txt")
name=Kivander-$version-windows-x64
stage=$build/$name
artefacts=$win/processor/Kivander_artefacts/Release
rm -rf "$stage" && mkdir -p "$stage/Presets"
cp -r "$artefacts/VST3/Kivander.vst3" "$stage/"
cp "$artefacts/CLAP/Kivander.clap" "$artefacts/Standalone/Kivander.exe" "$win/apps/kivander-render.exe" "$stage/"
# Symbols stay in the build tree; the zip ships without them.
x86_64-w64-mingw32-strip "$stage/Kivander.exe" "$stage/kivander-render.exe" "$stage/Kivander.clap" \
    "$stage/Kivander.vst3/Contents/x86_64-win/Kivander.vst3"
cmake -DFROM="$win/presets/library" -DTO="$stage/Presets" -DPICTURES=ON -P "$repo/cmake/CopyTextureLibrary.cmake" >/dev/null
# Text files as Windows editors expect them: CRLF line ends.
windows_text() { sed 's/$/\r/' "$@"; }
sed "s/@VERSION@/$version/" "$repo/cmake/windows-INSTALL.txt" | windows_text >"$stage/INSTALL.txt"
windows_text /usr/share/common-licenses/GPL-3 >"$stage/LICENSE.txt"
windows_text "$repo/resources/CREDITS.md" >"$stage/CREDITS.txt"
# The embedded font's licence, which the credits name.
windows_text /usr/share/common-licenses/Apache-2.0 >"$stage/LICENSE-Apache-2.0.txt"
# The programs link the libraries in: their notices, from the Debian
# copyright files of the sources built above and of MinGW-w64's zlib and
# runtime (its threads).
notices=("$build"/libraries/src/*/debian/copyright /usr/share/doc/libz-mingw-w64-dev/copyright
    /usr/share/doc/mingw-w64-x86-64-dev/copyright)
for copyright in "${notices[@]}"; do
    [ -f "$copyright" ] || { echo "$0: $copyright: missing, needed for THIRD-PARTY.txt" >&2; exit 1; }
    library=${copyright%/copyright}
    printf '==== %s\n\n' "$(basename "${library%/debian}")"
    cat "$copyright"
    echo
done | windows_text >"$stage/THIRD-PARTY.txt"
# The zip appears whole or not at all.
(cd "$build" && cmake -E tar cf "$name.zip.partial" --format=zip "$name")
mv "$build/$name.zip.partial" "$build/$name.zip"
echo "Wrote $build/$name.zip in $(($(date +%s) - start)) s"
