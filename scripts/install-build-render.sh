#!/usr/bin/env bash
# Installs what building the plug-ins and rendering need, if it is missing,
# builds the plug-ins and the renderer, and renders a texture:
#   scripts/install-build-render.sh [kivander-render options]
# Without options it renders ten seconds of "bonfire" to bonfire.wav. The
# tests and their packages come with scripts/build-and-test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build-render
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIVANDER_BUILD_TESTS=OFF -DKIVANDER_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target Kivander_All kivander-render
if (($# == 0)); then
    set -- --program bonfire --config stereo --rate 48000 --block 512 --seconds 10 --seed 7 --x 0.5 --y 0.5 --out bonfire.wav
fi
build/apps/kivander-render "$@"
