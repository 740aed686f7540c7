#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, the
# Windows cross-build under Wine included.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIVANDER_BUILD_TESTS=ON -DKIVANDER_BUILD_BENCH=ON -DKIVANDER_WINDOWS_TESTS=ON
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)"
