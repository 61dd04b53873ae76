#!/usr/bin/env bash
# Runs a Windows program under Wine in this tree's private prefix
# (build/wine-prefix, or $ZIMBREL_WINEPREFIX), making the prefix on first
# use. CTest calls it as the cross-compiling emulator: wine-run.sh PROG ARGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZIMBREL_WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
"$root/scripts/wine-prefix.sh"
exec wine "$@"
