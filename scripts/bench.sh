#!/bin/bash
# Runs every benchmark program of the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
found=0
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "=== $(basename "$b")"
  "$b" --benchmark_min_time=0.5
done
[ $found -eq 1 ] || { echo "no benchmarks built"; exit 1; }
# The renderer beside the sox and ffmpeg chains, interleaved, on 60 s of music.
if [ -x "$BUILD/cli/zorvane-render" ]; then
  echo "=== zorvane-render beside its peers (interleaved)"
  bash scripts/bench-peers.sh "$BUILD/cli/zorvane-render" "" 5
fi
