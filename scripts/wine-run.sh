#!/usr/bin/env bash
# Runs a Windows program under Wine in this tree's private prefix
# (build/wine-prefix, or $ZIMBREL_WINEPREFIX), making the prefix on first
# use. CTest calls it as the cross-compiling emulator: wine-run.sh PROG ARGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZIMBREL_WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
# The user's locale decides how the platform reads numbers: the tests are
# written for the United States one, which Wine takes from this.
export LC_ALL=C.UTF-8
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
"$root/scripts/wine-prefix.sh"
exec wine "$@"
