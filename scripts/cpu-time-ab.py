#!/usr/bin/env python3
"""Processor time (user + system) of two renderers on one input, in interleaved runs pinned to
one core: on a shared machine wall-clock time, with the fsync at the end of each render, varies
more than the renderers differ.
usage: scripts/cpu-time-ab.py RENDERER_A RENDERER_B INPUT.wav [REPETITIONS] [CORE]"""
import os
import resource
import statistics
import struct
import subprocess
import sys
import tempfile

a, b, wav = sys.argv[1:4]
reps = int(sys.argv[4]) if len(sys.argv) > 4 else 11
core = sys.argv[5] if len(sys.argv) > 5 else '0'
with open(wav, 'rb') as f:
    head = f.read(44)
seconds = struct.unpack('<I', head[40:44])[0] / struct.unpack('<I', head[28:32])[0]
times = {a: [], b: []}
with tempfile.TemporaryDirectory() as scratch:
    out = os.path.join(scratch, 'out.wav')
    for _ in range(reps):
        for exe in (a, b):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(['taskset', '-c', core, exe, '--quiet', wav, out], check=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            times[exe].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
for name, exe in (('A', a), ('B', b)):
    median, best = statistics.median(times[exe]), min(times[exe])
    print('%s %s: median %.4f s = %.1fx real time; best %.4f s = %.1fx' %
          (name, exe, median, seconds / median, best, seconds / best))
