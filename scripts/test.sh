#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless:
# the Linux build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset release
cmake --build --preset release -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset release -j "$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

cmake --preset windows
cmake --build --preset windows -j "$jobs"
scripts/wine-tests.sh ctest --preset windows -j "$jobs"
