#!/usr/bin/env bash
# Fetches Debian source packages (with Debian's patches applied) for the
# builds that compile third-party libraries themselves: the Windows
# libraries and FFTW for WebAssembly. The system's apt configuration is left
# alone: the machine's own Debian entries are copied as source entries into
# DIR/apt, with private state and cache folders there too.
#   scripts/fetch-debian-source.sh DIR PACKAGE...
# Unpacks each package under DIR/src (once; a package already there is
# reused) and prints its folder, one line per package.
set -euo pipefail
usage() { echo "usage: $0 DIR PACKAGE...   (unpacks Debian source packages under DIR/src)"; }
case "${1:-}" in
-h | --help) usage; exit 0 ;;
-*) echo "$0: $1: unknown option" >&2; usage >&2; exit 2 ;;
esac
[ $# -ge 2 ] || { usage >&2; exit 2; }
command -v apt-get >/dev/null && command -v dpkg-source >/dev/null ||
    { echo "$0: apt-get and dpkg-source are needed (Debian's apt and dpkg-dev)" >&2; exit 1; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
mkdir -p "$dir/src" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources"
apt_options=(-o APT::Sandbox::User=root -o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$dir/apt/sources"
             -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache")

sources_ready=0
prepare_sources() {
    [ $sources_ready = 1 ] && return
    rm -f "$dir"/apt/sources/*
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && sed -n '/^Types:/s/.*/Types: deb-src/;p' "$f" >"$dir/apt/sources/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] && sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' "$f" >>"$dir/apt/sources/src.list"
    done
    # One index update a day serves every package fetched meanwhile.
    [ -n "$(find "$dir/apt/lists" -name '*Sources*' -mmin -1440 -print -quit)" ] ||
        apt-get "${apt_options[@]}" update -qq
    sources_ready=1
}

for package in "$@"; do
    found=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    if [ -z "$found" ]; then
        prepare_sources
        # A mirror may lack the security update's source: then the release's.
        (cd "$dir/src" && { apt-get "${apt_options[@]}" source -qq "$package" >&2 ||
            apt-get "${apt_options[@]}" source -qq "$package/$(. /etc/os-release && echo "$VERSION_CODENAME")" >&2; })
        found=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    fi
    [ -n "$found" ] || { echo "$0: the source of $package was not unpacked" >&2; exit 1; }
    echo "$found"
done
