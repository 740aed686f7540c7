#!/usr/bin/env bash
# Checks the Windows zip as a user unpacks it, without Wine: every file
# INSTALL.txt names is there, the texts have Windows line ends, the two
# programs carry an icon, and the CLAP plug-in shows hosts clap_entry alone.
#   zip-checks.sh <Kivander-<version>-windows-x64.zip>
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 <Kivander-<version>-windows-x64.zip>" >&2
    exit 2
fi
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$zip" ] || { echo "$0: $1: no such zip" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
root=$work/$(basename "$zip" .zip)
failed=0
fail() { echo "$*"; failed=1; }

for file in Kivander.vst3/Contents/x86_64-win/Kivander.vst3 Kivander.clap Kivander.exe kivander-render.exe \
    INSTALL.txt LICENSE.txt LICENSE-Apache-2.0.txt CREDITS.txt THIRD-PARTY.txt Presets/Wind/Gale.texture; do
    [ -s "$root/$file" ] || fail "missing: $file"
done
for text in INSTALL.txt LICENSE.txt LICENSE-Apache-2.0.txt CREDITS.txt THIRD-PARTY.txt; do
    [ -f "$root/$text" ] || continue
    lines=$(wc -l <"$root/$text")
    crlf=$(grep -c $'\r$' "$root/$text" || true)
    if [ "$lines" = 0 ] || [ "$lines" != "$crlf" ]; then fail "$text: $crlf of $lines lines end in CRLF"; fi
done
grep -q 'GNU GENERAL PUBLIC LICENSE' "$root/LICENSE.txt" || fail "LICENSE.txt is not the GPL"
grep -q 'CLAP' "$root/INSTALL.txt" || fail "INSTALL.txt does not say where the CLAP goes"
for library in fftw3 libpng libjpeg-turbo libogg libvorbis flac libz-mingw-w64 mingw-w64; do
    grep -q "^==== $library" "$root/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt lacks $library"
done

# A group-icon resource in each program (windres lists a program's resources).
for program in Kivander.exe kivander-render.exe; do
    [ -f "$root/$program" ] || continue
    x86_64-w64-mingw32-windres -J coff -i "$root/$program" -O rc | grep -q 'Type: group icon' ||
        fail "$program has no icon"
done

# The DLL's export table lists exactly one name.
if [ -f "$root/Kivander.clap" ]; then
    exports=$(x86_64-w64-mingw32-objdump -p "$root/Kivander.clap" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)/\1/p' | tr '\n' ' ')
    [ "$exports" = "clap_entry " ] || fail "Kivander.clap exports: ${exports:-nothing}"
fi

[ $failed = 0 ] && echo "the zip holds the plug-ins, the programs with their icon, and the texts"
exit $failed
