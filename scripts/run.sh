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
"$bin/jedsim/jedsim" samples/sample-level.json --save "$out" &
editor=$!
trap 'kill "$editor" 2>/dev/null || true; wait "$editor" 2>/dev/null || true' EXIT
# The editor registers itself once its level is loaded; wait for that.
for _ in $(seq 50); do
  "$bin/jedsim/jedsim" --registered >/dev/null 2>&1 && break
  kill -0 "$editor" 2>/dev/null || { echo "jedsim did not start" >&2; exit 1; }
  sleep 0.1
done
"$bin/app/zimbrel"
echo "The level as the editor holds it now: $out"
