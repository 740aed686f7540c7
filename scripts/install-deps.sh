#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source fst-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libpng-dev libjpeg-dev zlib1g-dev
    lv2-dev sordi lilv-utils jalv ardour fonts-roboto fonts-roboto-unhinted libmysofa-dev libmysofa1
    xvfb xauth x11-utils xdotool imagemagick python3 sox libsox-fmt-all clang-format
    libflac-dev libvorbis-dev libogg-dev parallel
)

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
