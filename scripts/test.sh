#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset release
cmake --build --preset release -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --preset release -j "$jobs"
