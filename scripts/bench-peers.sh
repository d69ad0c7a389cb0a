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
# Each contender is timed from its start to its exit by a Python timer that starts it itself,
# without a shell or a date process in between, so the timing holds the program and nothing of
# the harness. The contenders reach it as name, output, then the command's words, one per line,
# a blank line between contenders.
{
  printf '%s\n' zorvane-render "$scratch/zrv.wav" "$renderer" --quiet "$@" "$input" "$scratch/zrv.wav" ''
  # ZRV_REFERENCE: another renderer (an earlier build, say) to run beside it.
  if [ -n "${ZRV_REFERENCE:-}" ]; then
    printf '%s\n' reference "$scratch/ref.wav" "$ZRV_REFERENCE" --quiet "$input" "$scratch/ref.wav" ''
  fi
  if command -v sox >/dev/null; then
    printf '%s\n' sox "$scratch/sox.wav" sox -V1 "$input" "$scratch/sox.wav" highpass 20 \
      equalizer 100 1q 3 equalizer 1000 1q -2 equalizer 8000 1q 2 \
      mcompand '0.005,0.1 -47,-40,-34,-34,-17,-33,0,0' 100 \
      '0.003,0.05 -47,-40,-34,-34,-17,-33,0,0' 1000 \
      '0.000625,0.0125 -47,-40,-34,-34,-15,-33,0,0' 5000 \
      '0.0001,0.025 -47,-40,-34,-34,-31,-31,0,0' gain -n -1 ''
  else
    echo "sox not installed: skipped" >&2
  fi
  if command -v ffmpeg >/dev/null; then
    printf '%s\n' ffmpeg "$scratch/ff.wav" ffmpeg -v error -y -i "$input" -af \
      'equalizer=f=100:t=q:w=1:g=3,equalizer=f=1000:t=q:w=1:g=-2,equalizer=f=8000:t=q:w=1:g=2,mcompand,alimiter=limit=0.9' \
      -c:a pcm_s16le "$scratch/ff.wav" ''
  else
    echo "ffmpeg not installed: skipped" >&2
  fi
} >"$scratch/contenders"

python3 - "$input" "$reps" "$scratch/contenders" <<'PY'
import os, struct, subprocess, sys, time
source, reps, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
head = open(source, 'rb').read(64)
seconds = struct.unpack('<I', head[40:44])[0] / struct.unpack('<I', head[28:32])[0]
contenders = []
for block in open(listing).read().split('\n\n'):
    words = block.split('\n')
    if len(words) >= 3:
        contenders.append((words[0], words[1], words[2:]))
times = {name: [] for name, _, _ in contenders}
for r in range(1, reps + 1):
    for name, out, argv in contenders:
        # Each run starts from the same disk state: its output file not there yet and nothing
        # of the runs before still waiting to be written (a run that syncs its file would
        # otherwise also wait for the others' output).
        if os.path.exists(out):
            os.remove(out)
        os.sync()
        t0 = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        t = time.perf_counter() - t0
        times[name].append(t)
        print(f'{name:<15} run {r}: {t:7.3f} s  {seconds / t:7.1f}x real time', flush=True)
print(f'--- {reps} interleaved runs on {seconds:g} s of audio: mean and best')
for name, _, _ in contenders:
    mean = sum(times[name]) / reps
    print(f'{name:<15} mean {mean:7.3f} s = {seconds / mean:7.1f}x real time; '
          f'best {seconds / min(times[name]):7.1f}x')
PY
