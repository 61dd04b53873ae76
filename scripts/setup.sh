#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          clang-14 clang-format-14 libclang-rt-14-dev fonts-dejavu-core
          g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xdotool zip)
"$(dirname "$0")/install-packages.sh" "${packages[@]}"
