#!/usr/bin/env bash
# Makes the private Wine prefix once ($WINEPREFIX, by default build/wine-prefix)
# and reuses it afterwards. Safe to call from many test processes at once: the
# first makes it under a lock, the others wait for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The stamp names what the prefix holds; an older prefix is made anew.
stamp="$WINEPREFIX/.zimbrel-ready-2"
[ -f "$stamp" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$stamp" ] && exit 0
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
# Windows drawn by Wine itself, frame and caption included: the test display
# runs no window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d Y /f >/dev/null 2>&1
# Wine's own bitmap faces, "MS Sans Serif" among them, and the caption
# buttons' symbols, where the platform's programs look for fonts.
fonts=/usr/share/wine/fonts
for face in sserife.fon sseriff.fon marlett.ttf; do
  [ -f "$fonts/$face" ] && cp "$fonts/$face" "$WINEPREFIX/drive_c/windows/Fonts/"
done
# Everything wineboot started has finished writing the registry.
wineserver -w
touch "$stamp"
