#!/usr/bin/env bash
# Runs a Windows test program that kills a COM server, then ends the Wine
# session of the tree's prefix: after a server is killed, Wine refuses new
# creations of its class until then. CTest runs this test alone.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/wine-run.sh" "$@"
rc=$?
export WINEPREFIX=${ZIMBREL_WINEPREFIX:-$root/build/wine-prefix}
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
exit $rc
