#!/usr/bin/env bash
# Runs a command (the Windows tests) with the tree's private Wine prefix and a
# display of its own: a fresh Xvfb on a free display number, ended afterwards
# together with every Wine process of this prefix. Other users' displays and
# Wine prefixes are left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZIMBREL_WINEPREFIX:-$root/build/wine-prefix}
export ZIMBREL_WINEPREFIX=$WINEPREFIX
export WINEDEBUG=-all

display_fifo=$(mktemp -u)
mkfifo "$display_fifo"
# No key repeat (-r): a key the tests press stays down only as long as they
# hold it, even when a loaded machine keeps the X server from running for
# longer than the repeat delay between a press and its release.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r 3>"$display_fifo" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$display_fifo"
}
trap cleanup EXIT
read -r -t 30 number <"$display_fifo" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

"$root/scripts/wine-prefix.sh"
"$@"
