#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in editor with the sample
# level in the background and opens the tool against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset release
cmake --build --preset release -j "$jobs" --target zimbrel jedsim
bin=build/release
out=build/sample-level.out.json
log=build/jedsim.out
"$bin/jedsim/jedsim" samples/sample-level.json --view --save "$out" >"$log" 2>&1 &
editor=$!
trap 'kill "$editor" 2>/dev/null || true; wait "$editor" 2>/dev/null || true' EXIT
# The editor says so once it serves; the tool must not start before.
for _ in $(seq 100); do
  grep -q "serving JED.App" "$log" && break
  if ! kill -0 "$editor" 2>/dev/null; then cat "$log" >&2; exit 1; fi
  sleep 0.1
done
"$bin/app/zimbrel"
echo "The editor saved its level to $out; close the editor's window to end."
wait "$editor" || true
