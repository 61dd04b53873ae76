#!/usr/bin/env bash
# Runs a Windows program under Wine as wine-run.sh does, in a copy of the
# tests' prefix whose display is set to DPI dots per inch
# (wine-dpi-prefix.sh), and ends that prefix's Wine session after it.
#   wine-dpi-run.sh DPI PROGRAM ARGS...
set -uo pipefail
dpi=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$("$root/scripts/wine-dpi-prefix.sh" "$dpi") || exit 1
ZIMBREL_WINEPREFIX=$prefix "$root/scripts/wine-run.sh" "$@"
code=$?
WINEPREFIX=$prefix wineserver -k 2>/dev/null
WINEPREFIX=$prefix wineserver -w 2>/dev/null
exit $code
