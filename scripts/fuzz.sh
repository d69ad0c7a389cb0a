#!/bin/bash
# Fuzzes the WAV reader for about a minute: builds only the libFuzzer target in build-fuzz with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer), seeds a temporary corpus from the
# WAV corpus of tests/data and the generated fixtures, and exits non-zero on any crash, leak or hang.
# Usage: scripts/fuzz.sh [seconds]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=build-fuzz
SECONDS_TO_RUN=${1:-60}
TESTDATA=${ZRV_TESTDATA:-$(pwd)/tests/data}
JOBS=$(( $(nproc) < 8 ? $(nproc) : 8 ))

FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZRV_FUZZ=ON -DZRV_WERROR=OFF -DZRV_BENCH=OFF -DZRV_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DZRV_TESTDATA="$TESTDATA" >/dev/null; then
  echo "fuzz: configure failed"; exit 1
fi
if ! cmake --build "$BUILD" -j "$JOBS" --target fuzz_wavefile fuzz_wavefile_seeds; then
  echo "fuzz: build failed"; exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zrv-fuzz.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/tmp" "$WORK/artifacts"
if [ -d "$TESTDATA/wav-corpus" ]; then
  find "$TESTDATA/wav-corpus" -type f -name '*.wav' -exec cp {} "$WORK/corpus/" \;
else
  echo "fuzz: no WAV corpus at $TESTDATA/wav-corpus"; exit 1
fi
"$BUILD/tests/wavefile/fuzz_wavefile_seeds" "$WORK/corpus" || { echo "fuzz: seeds failed"; exit 1; }
echo "fuzz: $(ls "$WORK/corpus" | wc -l) seed files, ${SECONDS_TO_RUN}s"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
TMPDIR="$WORK/tmp" "$BUILD/tests/wavefile/fuzz_wavefile" "$WORK/corpus" \
  -max_total_time="$SECONDS_TO_RUN" -timeout=5 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$WORK/artifacts/" -print_final_stats=1 2>&1 | tee "$WORK/log" | grep -E \
  '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|BINGO|crash|Test unit written|SUMMARY' 
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] || ls "$WORK/artifacts" | grep -q .; then
  echo "fuzz: FAILED (status $status)"
  tail -40 "$WORK/log"
  mkdir -p "$BUILD/artifacts" && cp "$WORK/artifacts/"* "$BUILD/artifacts/" 2>/dev/null
  exit 1
fi
echo "fuzz: passed"
