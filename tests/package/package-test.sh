#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian, and
# installs it into a throw-away root with dpkg (twice: an upgrade over itself),
# where hosts, the shell and the tools must find everything from the installed
# paths alone; then removes it and checks that nothing is left.
#   package-test.sh <build dir> <host_tests binary> <LV2 URI> <clap_host_tests binary>
set -euo pipefail
build=$1 host_tests=$2 uri=$3 clap_host_tests=$4
source=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kivander-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, written outside the build tree so that runs side by side never meet.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/kivander_*_amd64.deb)
[[ -f ${debs[0]} && ${#debs[@]} -eq 1 ]] || fail "no single kivander_*_amd64.deb in $(ls "$work/out")"
deb=${debs[0]}

# Debian's own checks: no error; warnings are shown.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"
# Built with Debian's hardening flags: every binary fortified and bound at load.
! grep -qE 'hardening-no-(bindnow|fortify-functions|relro)' "$work/lintian.log" ||
    fail "lintian: a binary lacks a hardening flag"

# A root of its own with an empty package database; the dependencies are
# those of this machine, so they are not checked in there, and the
# maintainer scripts (an ldconfig call) run outside it, as the root has no shell.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkgr() { dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null "$@"; }
dpkgr -i "$deb" >/dev/null
dpkgr -i "$deb" >/dev/null # an upgrade over itself
[[ $(dpkg-query --root="$root" -W -f='${Status}' kivander) == "install ok installed" ]] ||
    fail "kivander not installed after the upgrade"
usr=$root/usr
for path in lib/vst3/Kivander.vst3 lib/lv2/Kivander.lv2/manifest.ttl lib/vst/libKivander.so lib/clap/Kivander.clap \
    bin/kivander \
    bin/kivander-render bin/kivander-preset bin/kivander-analyse share/applications/kivander.desktop \
    share/icons/hicolor/256x256/apps/kivander.png share/kivander/presets/Fire/Campfire.texture \
    share/kivander/presets/Fire/Campfire.preset share/kivander/presets/Fire/Campfire.png \
    share/doc/kivander/copyright share/doc/kivander/changelog.gz share/doc/kivander/README.md \
    share/bash-completion/completions/kivander-render; do
    [[ -e $usr/$path ]] || fail "not installed: /usr/$path"
done

# Hosts: lilv lists the LV2 bundle, and JUCE's hosting plays a program from
# the installed VST3 and LV2.
LV2_PATH=$usr/lib/lv2 lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
KIVANDER_VST3_BUNDLE=$usr/lib/vst3/Kivander.vst3 KIVANDER_LV2_BUNDLE=$usr/lib/lv2/Kivander.lv2 \
    "$host_tests" --gtest_filter='*HostValidation.FreshInstancePlaysTheProgramItReports*' >"$work/host.log" 2>&1 ||
    { cat "$work/host.log"; fail "the installed plug-ins do not play"; }
grep -q "PASSED.* 2 tests" "$work/host.log" || { cat "$work/host.log"; fail "expected the VST3 and the LV2 run"; }
KIVANDER_CLAP_PLUGIN=$usr/lib/clap/Kivander.clap "$clap_host_tests" \
    --gtest_filter='ClapHost.DescribesOne*:ClapHost.RendersBonfire*' >"$work/clap.log" 2>&1 ||
    { cat "$work/clap.log"; fail "the installed CLAP plug-in does not play"; }

# The shell: a library texture by name, from an empty user folder.
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$usr/share PATH=$usr/bin:$PATH
kivander-preset list | grep -q "^Fire/Campfire	$usr/share/kivander/presets/Fire/Campfire.texture$" ||
    fail "kivander-preset list does not name the library's Campfire"
kivander-render --preset "Fire/Campfire" --seconds 2 --seed 1 --out "$work/campfire.wav" 2>"$work/render.log" ||
    { cat "$work/render.log"; fail "kivander-render --preset Fire/Campfire"; }
loudness=$(kivander-analyse --header "$work/campfire.wav" | awk -F'\t' 'NR==1{for(i=1;i<=NF;i++)if($i~/^lufs/)c=i} NR==2{print $c}')
awk -v l="$loudness" 'BEGIN{exit !(l > -60)}' || fail "the campfire is silent ($loudness LUFS)"

# Manual pages, and the completion reading the options from --help.
for page in "$usr"/share/man/man1/*.1.gz; do
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "man -l $page shows no page"
done
[[ $(ls "$usr"/share/man/man1 | wc -l) -eq 4 ]] || fail "expected four manual pages"
MANWIDTH=80 man -l "$usr/share/man/man1/kivander-render.1.gz" 2>/dev/null | grep -q -- '--preset' ||
    fail "the kivander-render page lacks --preset"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; COMP_WORDS=(kivander-render --pres); COMP_CWORD=1; COMP_LINE="kivander-render --pres"
    COMP_POINT=${#COMP_LINE}; _kivander_tool kivander-render; echo "${COMPREPLY[*]}"' _ \
    "$usr/share/bash-completion/completions/kivander-render")
[[ $completion == *--preset* ]] || fail "completion offers '$completion' for --pres"
commands=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; COMP_WORDS=(kivander-preset ""); COMP_CWORD=1; COMP_LINE="kivander-preset "
    COMP_POINT=${#COMP_LINE}; _kivander_tool kivander-preset; echo "${COMPREPLY[*]}"' _ \
    "$usr/share/bash-completion/completions/kivander-preset")
[[ $commands == "check decode encode export list" ]] || fail "completion offers '$commands' as commands"

# The C interface: the README's example compiles against the installed
# header and library, through the installed pkg-config file, and plays.
arch=$(gcc -print-multiarch)
export PKG_CONFIG_PATH=$usr/lib/$arch/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/tests/instrument/render-wav.c" \
    $(pkg-config --cflags --libs kivander) -o "$work/render-wav" 2>"$work/cc.log" ||
    { cat "$work/cc.log"; fail "the C example does not compile against the installed libkivander"; }
LD_LIBRARY_PATH=$usr/lib/$arch "$work/render-wav" "$work/c.wav" || fail "the C example does not run"
loudness=$(kivander-analyse --header "$work/c.wav" | awk -F'\t' 'NR==1{for(i=1;i<=NF;i++)if($i~/^lufs/)c=i} NR==2{print $c}')
awk -v l="$loudness" 'BEGIN{exit !(l > -40)}' || fail "the C example's bonfire is silent ($loudness LUFS)"
[[ -f $usr/lib/$arch/libkivander.a && -f $usr/include/kivander.h ]] || fail "no static library or header"

# Removal and purge leave no file behind.
dpkgr -r kivander >/dev/null
dpkgr -P kivander >/dev/null
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print | head)
[[ -z $left ]] || fail "left after removal: $left"
echo "package $(basename "$deb"): lintian without errors, installs, upgrades, plays, removes cleanly"
