#!/usr/bin/env bash
# Runs the whole suite (the three presets' tests, in the trees already built)
# ROUNDS times in a row with every core loaded: one busy loop per core, and
# the loops and the tests both at nice 19, so that the tests compete with
# the loops as equals while other jobs on the machine keep their share.
# Each round's output goes to OUT/round-N.log; OUT/summary has one line per
# round. A test that fails here and passes on a quiet machine is a fault.
#   scripts/busy-tests.sh [ROUNDS] [OUT]
set -u
rounds=${1:-3}
out=${2:-build/busy-tests}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out" && out=$(cd "$out" && pwd)
loops=()
for _ in $(seq "$(nproc)"); do nice -n 19 bash -c 'while :; do :; done' & loops+=($!); done
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
cd "$root"
for r in $(seq "$rounds"); do
  log="$out/round-$r.log"
  {
    QT_QPA_PLATFORM=offscreen nice -n 19 ctest --preset release -j 8; a=$?
    nice -n 19 ctest --preset sanitize -j 8; b=$?
    nice -n 19 scripts/wine-tests.sh ctest --preset windows -j 4; c=$?
    echo "release $a sanitize $b windows $c"
  } > "$log" 2>&1
  echo "round $r $(git rev-parse --short HEAD): $(tail -n 1 "$log"); $(uptime)" >> "$out/summary"
done
