#!/usr/bin/env bash
# Times the same large array against jedsim without and with its map view,
# which must cost a run no more than a few per cent. Needs a display (run
# under xvfb-run on a machine without one). Compare the medians: where the
# scheduler puts the two processes moves a single run by up to 2x.
set -euo pipefail
bin=${1:-build/release}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
"$bin/bench/engine_bench" --write_level="$work/level.json"
for view in "" "--view"; do
  for round in 1 2 3 4 5 6 7; do
    reg="$work/reg-${view:-plain}-$round"
    mkdir -m 700 "$reg"
    "$bin/jedsim/jedsim" "$work/level.json" $view --registry "$reg" >"$work/jedsim.out" 2>&1 &
    editor=$!
    until grep -q "serving JED.App" "$work/jedsim.out"; do sleep 0.1; done
    printf '%-7s round %s: ' "${view:-plain}" "$round"
    "$bin/bench/engine_bench" --editor_registry="$reg" --benchmark_filter=RunningEditor 2>/dev/null |
      awk '/BM_RunningEditor/ {print $2, $3}'
    kill "$editor"; wait "$editor" 2>/dev/null || true
  done
done
