#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any is missing.
#   install-deps.sh --build-render   only what building the plug-ins and the
#                                    renderer needs (scripts/install-build-render.sh)
#   install-deps.sh                  everything the build and all the tests need
#   install-deps.sh --windows        also the Windows cross-build and its checks
#                                    under Wine (scripts/build-windows.sh,
#                                    KIVANDER_WINDOWS_TESTS)
set -euo pipefail

# The plug-ins, the standalone application and the command-line tools, built
# without tests (juce-modules-source brings JUCE's own build dependencies).
build_render=(
    build-essential cmake pkg-config
    juce-modules-source fst-dev lv2-dev libfftw3-dev
    libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libpng-dev libjpeg-dev zlib1g-dev
    fonts-roboto-unhinted libflac-dev libvorbis-dev libogg-dev dpf-source libjack-jackd2-dev
)
# The tests, the benchmarks, the page, the package and the tools that check them.
tests=(
    git libgtest-dev libgmock-dev libbenchmark-dev
    sordi lilv-utils liblilv-dev jalv ardour fonts-roboto libmysofa-dev libmysofa1 libxtst-dev qtractor
    xvfb xauth x11-utils xdotool imagemagick python3 sox libsox-fmt-all clang-format parallel jackd2
    python3-pyatspi at-spi2-core dbus
    libspatialaudio-dev
    emscripten dpkg-dev chromium chromium-driver python3-selenium
    lintian man-db groff-base bash-completion
)
windows=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev ninja-build wine wine64
)

case "${1:-}" in
--build-render) packages=("${build_render[@]}") ;;
"") packages=("${build_render[@]}" "${tests[@]}") ;;
--windows) packages=("${build_render[@]}" "${tests[@]}" "${windows[@]}") ;;
*)
    echo "usage: $0 [--build-render | --windows]" >&2
    exit 2
    ;;
esac
if (($# > 1)); then
    echo "usage: $0 [--build-render | --windows]" >&2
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
