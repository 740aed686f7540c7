#!/bin/sh
# Every texture of the library: its committed .texture is what its source
# compiles to, kivander-preset finds no problem in it, and decoding it to JSON
# and encoding that again gives the same bytes.
#   check-files.sh <presets dir> <built library dir> <kivander-preset> <work dir>
set -eu
presets=$1 built=$2 tool=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

count=0
for source in "$presets"/*/*.preset; do
    name=${source#"$presets"/} name=${name%.preset}
    count=$((count + 1))
    [ -f "$built/$name.texture" ] || { fail "$name: not built"; continue; }
    [ -f "$built/$name.png" ] || fail "$name: no picture built"
    cmp -s "$presets/$name.texture" "$built/$name.texture" ||
        fail "$name: presets/$name.texture differs from its source (build regenerate-texture-library)"
done
for texture in "$presets"/*/*.texture; do
    name=${texture#"$presets"/} name=${name%.texture}
    [ -f "$presets/$name.preset" ] || fail "$name.texture has no source"
    "$tool" check "$texture" > "$work/check.txt" || fail "$(cat "$work/check.txt")"
    "$tool" decode "$texture" "$work/texture.json" && "$tool" encode "$work/texture.json" "$work/again.texture" &&
        cmp -s "$texture" "$work/again.texture" || fail "$name: decode then encode changes the file"
done
echo "$count textures checked"
exit $status
