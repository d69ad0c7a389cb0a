#!/bin/bash
# Renders every test audio file with a few settings files at every instruction-set level
# (ZRV_SIMD) and thread count, and compares each output byte for byte with a reference
# renderer's (for instance one built from an earlier commit).
# usage: scripts/compare-renders.sh NEW_RENDERER REFERENCE_RENDERER [SCRATCH]
set -euo pipefail
cd "$(dirname "$0")/.."
new=$1 ref=$2 scratch=${3:-$(mktemp -d)}
mkdir -p "$scratch"
printf '' >"$scratch/empty.set"
printf '[CONTROLS]\nAGC Level Control=-6\nComp Gain2=3\n[Parametric EQ Section 2]\nRange=5\nAmp=4\nQ=20\nFreq=30\n' >"$scratch/eq.set"
printf '[CONTROLS]\nInput Level Control Left=20\nInput Level Control Right=20\nComp Drive1=-10\nLimiter Secondary Attack Control=21\nOutput Level Control=-30\n[SWITCHES]\nAGC Bypass=TRUE\n[Parametric EQ Section 1]\nRange=4\nAmp=10\nQ=50\nFreq=10\n' >"$scratch/loud.set"
printf '[SWITCHES]\nEQ Bypass=TRUE\nComp Bypass=TRUE\nLimit Bypass=TRUE\n' >"$scratch/bypass.set"
compared=0 differ=0
for wav in tests/data/audio/*.wav tests/data/wav-corpus/hound/waveformatex-16bit-44100Hz-stereo.wav; do
  for set in empty eq loud bypass; do
    "$ref" --quiet --settings "$scratch/$set.set" "$wav" "$scratch/ref.wav" || { echo "reference failed on $wav"; continue; }
    for level in plain sse41 avx2; do
      for threads in 1 2 3 4; do
        ZRV_SIMD=$level "$new" --quiet --threads $threads --settings "$scratch/$set.set" "$wav" "$scratch/new.wav"
        compared=$((compared + 1))
        if ! cmp -s "$scratch/ref.wav" "$scratch/new.wav"; then
          differ=$((differ + 1))
          echo "DIFFERS: $(basename "$wav") $set.set ZRV_SIMD=$level --threads $threads"
        fi
      done
    done
  done
done
echo "$compared renders compared, $differ differ"
[ $differ -eq 0 ]
