#!/bin/bash
# The renderer's real-time factor beside the chains a user would build from sox and ffmpeg for
# the same job, in one interleaved run (each repetition runs every contender once, so a busy
# machine slows them alike). A peer that is not installed is skipped, saying so.
# usage: scripts/bench-peers.sh RENDERER [INPUT.wav] [REPETITIONS] [RENDERER_ARGS...]
# Without INPUT, 60 s of the test music is made. Prints seconds per run and times real time.
set -euo pipefail
cd "$(dirname "$0")/.."
renderer=$1
input=${2:-}
reps=${3:-5}
shift $(($# < 3 ? $# : 3))
scratch=$(mktemp -d /tmp/zrv-peers-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
if [ -z "$input" ]; then
  input=$scratch/in60.wav
  python3 - "$input" <<'PY'
import struct, sys
src = open('tests/data/audio/music_electronic_drums_44k.wav', 'rb').read()
i = 12
while True:
    cid, size = src[i:i + 4], struct.unpack('<I', src[i + 4:i + 8])[0]
    if cid == b'data':
        pcm = src[i + 8:i + 8 + size]
        break
    i += 8 + size
n = 44100 * 4 * 60
with open(sys.argv[1], 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + n) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' + struct.pack('<I', n))
    while n > 0:
        c = pcm[:min(n, len(pcm))]
        f.write(c)
        n -= len(c)
PY
fi
seconds=$(python3 -c "import sys,struct;d=open(sys.argv[1],'rb').read(64);print(struct.unpack('<I',d[40:44])[0]/struct.unpack('<I',d[28:32])[0])" "$input")

names=(zorvane-render)
outs=("$scratch/zrv.wav")
cmds=("'$renderer' --quiet $* '$input' '$scratch/zrv.wav'")
# ZRV_REFERENCE: another renderer (an earlier build, say) to run beside it.
if [ -n "${ZRV_REFERENCE:-}" ]; then
  names+=(reference)
  outs+=("$scratch/ref.wav")
  cmds+=("'$ZRV_REFERENCE' --quiet '$input' '$scratch/ref.wav'")
fi
if command -v sox >/dev/null; then
  names+=(sox)
  outs+=("$scratch/sox.wav")
  cmds+=("sox -V1 '$input' '$scratch/sox.wav' highpass 20 equalizer 100 1q 3 equalizer 1000 1q -2 equalizer 8000 1q 2 mcompand '0.005,0.1 -47,-40,-34,-34,-17,-33,0,0' 100 '0.003,0.05 -47,-40,-34,-34,-17,-33,0,0' 1000 '0.000625,0.0125 -47,-40,-34,-34,-15,-33,0,0' 5000 '0.0001,0.025 -47,-40,-34,-34,-31,-31,0,0' gain -n -1")
else
  echo "sox not installed: skipped"
fi
if command -v ffmpeg >/dev/null; then
  names+=(ffmpeg)
  outs+=("$scratch/ff.wav")
  cmds+=("ffmpeg -v error -y -i '$input' -af 'equalizer=f=100:t=q:w=1:g=3,equalizer=f=1000:t=q:w=1:g=-2,equalizer=f=8000:t=q:w=1:g=2,mcompand,alimiter=limit=0.9' -c:a pcm_s16le '$scratch/ff.wav'")
else
  echo "ffmpeg not installed: skipped"
fi

# Arithmetic on decimals (awk is in every base system; bc is not).
calc() { awk "BEGIN { print $1 }"; }

declare -A total best
for n in "${names[@]}"; do total[$n]=0 best[$n]=1e9; done
for ((r = 1; r <= reps; r++)); do
  for i in "${!names[@]}"; do
    n=${names[$i]}
    # Each run starts from the same disk state: its output file not there yet and nothing of
    # the runs before still waiting to be written (a run that syncs its file would otherwise
    # also wait for the others' output).
    rm -f "${outs[$i]}"
    sync
    t0=$(date +%s.%N)
    bash -c "${cmds[$i]}" >/dev/null
    t=$(calc "$(date +%s.%N) - $t0")
    total[$n]=$(calc "${total[$n]} + $t")
    best[$n]=$(awk -v a="$t" -v b="${best[$n]}" 'BEGIN { print (a < b ? a : b) }')
    printf '%-15s run %d: %7.3f s  %7.1fx real time\n' "$n" "$r" "$t" "$(calc "$seconds / $t")"
  done
done
echo "--- $reps interleaved runs on ${seconds} s of audio: mean and best"
for n in "${names[@]}"; do
  mean=$(calc "${total[$n]} / $reps")
  printf '%-15s mean %7.3f s = %7.1fx real time; best %7.1fx\n' "$n" "$mean" \
    "$(calc "$seconds / $mean")" "$(calc "$seconds / ${best[$n]}")"
done
