#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# --windows: also those of the Windows cross-build and its checks under Wine
# (scripts/build-windows.sh, KIVANDER_WINDOWS_TESTS).
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source fst-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libpng-dev libjpeg-dev zlib1g-dev
    dpf-source libxtst-dev qtractor
    lv2-dev sordi lilv-utils liblilv-dev jalv ardour fonts-roboto fonts-roboto-unhinted libmysofa-dev libmysofa1
    xvfb xauth x11-utils xdotool imagemagick python3 sox libsox-fmt-all clang-format
    libflac-dev libvorbis-dev libogg-dev parallel
    libspatialaudio-dev
    emscripten dpkg-dev chromium chromium-driver python3-selenium
    help2man lintian man-db bash-completion
)
if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev ninja-build
               wine wine64 imagemagick)
elif (($#)); then
    echo "usage: $0 [--windows]" >&2
    exit 2
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
