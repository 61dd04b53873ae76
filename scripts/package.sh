#!/usr/bin/env bash
# Builds the Windows programs and packs them for users:
# build/zimbrel-windows-x64.zip holds zimbrel.exe, the stand-in editor
# jedsim.exe, the sample level and a short text on using them.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what the two programs and the zip need: the cross compiler, the build
# tools, the JSON headers the stand-in is built with, and zip. No tests are
# built here (scripts/setup.sh installs what they need).
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix nlohmann-json3-dev zip)
scripts/install-packages.sh "${packages[@]}"

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
build=build/package-windows
cmake --preset windows -B "$build" -DZIMBREL_BUILD_TESTS=OFF -DZIMBREL_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target zimbrel jedsim

stage=build/package/zimbrel
rm -rf build/package
mkdir -p "$stage"
# Static programs: nothing else to ship. Debug information stays behind.
for exe in "$build/app/zimbrel.exe" "$build/jedsim/com/jedsim.exe"; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$exe"
done
cp samples/sample-level.json "$stage/"
# Windows line ends for the users' text.
sed 's/$/\r/' docs/windows-users.txt >"$stage/README.txt"

zip_file=build/zimbrel-windows-x64.zip
rm -f "$zip_file"
(cd build/package && zip -q -r -X "../$(basename "$zip_file")" zimbrel)
echo "$zip_file"
