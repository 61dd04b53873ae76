#!/usr/bin/env bash
# zimbrel.exe's push buttons and caption buttons in a Wine prefix made afresh
# by wineboot, with nothing copied into it, held pixel for pixel to the same
# parts in the tests' own prefix, where Wine's fonts are installed.
#   fresh-prefix-look.sh LOOK_TEST_PROGRAM
# Runs on the display the caller gives (scripts/wine-tests.sh).
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zimbrel-look.XXXXXX")
fresh=$work/prefix
cleanup() {
  WINEPREFIX=$fresh wineserver -k 2>/dev/null || true
  WINEPREFIX=$fresh wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/installed" "$work/fresh"
windows_path() { echo "Z:${1//\//\\}"; }

# The tests' own prefix.
ZIMBREL_LOOK_DIR=$(windows_path "$work/installed") "$root/scripts/wine-run.sh" "$program" \
  --gtest_color=no

# A prefix as a new user's first Wine start makes it. The test display runs
# no window manager, so Wine is told to draw the frames itself, as in the
# tests' own prefix; no font is copied.
export WINEPREFIX=$fresh WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d Y /f >/dev/null 2>&1
wineserver -w
if [ -n "$(ls -A "$fresh/drive_c/windows/Fonts" 2>/dev/null)" ]; then
  echo "the fresh prefix has fonts of its own:" "$(ls "$fresh/drive_c/windows/Fonts")" >&2
  exit 1
fi
ZIMBREL_LOOK_DIR=$(windows_path "$work/fresh") wine "$program" --gtest_color=no

failed=0
count=0
for want in "$work/installed"/*.ppm; do
  name=$(basename "$want" .ppm)
  count=$((count + 1))
  if ! cmp -s "$want" "$work/fresh/$name.ppm"; then
    echo "in the fresh prefix, $name does not look as with Wine's fonts installed" >&2
    failed=1
  fi
done
[ "$count" -ge 4 ] || { echo "only $count parts taken" >&2; exit 1; }
[ "$failed" -eq 0 ] && echo "all $count parts look alike in the fresh prefix"
exit "$failed"
