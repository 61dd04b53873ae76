#!/usr/bin/env bash
# Makes a copy of the tests' Wine prefix whose display is set to DPI dots per
# inch (the setting a user of a high-resolution screen makes once for the
# prefix), once, and prints its path. Copying the prefix costs far less than
# making one afresh.
#   wine-dpi-prefix.sh DPI
set -euo pipefail
dpi=$1
root=$(cd "$(dirname "$0")/.." && pwd)
base=${ZIMBREL_WINEPREFIX:-$root/build/wine-prefix}
prefix=$base-$dpi-dpi
stamp="$prefix/.zimbrel-dpi-$dpi"
# Ready: the base prefix made, the copy's stamp newer than the base's.
WINEPREFIX=$base "$root/scripts/wine-prefix.sh"
if [ ! -f "$stamp" ] || [ "$base/.zimbrel-ready-2" -nt "$stamp" ]; then
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$stamp" ] || [ "$base/.zimbrel-ready-2" -nt "$stamp" ]; then
    rm -rf "$prefix"
    # The base prefix's server has written everything out before the copy.
    WINEPREFIX=$base wineserver -w 2>/dev/null || true
    cp -a "$base" "$prefix"
    rm -f "$prefix"/.zimbrel-dpi-*
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine reads the screen's dots per inch from the user's desktop settings.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      >/dev/null 2>&1
    wineserver -w
    touch "$stamp"
  fi
fi
echo "$prefix"
