#!/usr/bin/env bash
# Makes the private Wine prefix once ($WINEPREFIX, by default build/wine-prefix)
# and reuses it afterwards. Safe to call from many test processes at once: the
# first makes it under a lock, the others wait for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
[ -f "$WINEPREFIX/.zimbrel-ready" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.zimbrel-ready" ] && exit 0
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
# Everything wineboot started has finished writing the registry.
wineserver -w
touch "$WINEPREFIX/.zimbrel-ready"
