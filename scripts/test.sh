#!/bin/bash
# Builds and runs the whole suite twice: a plain build with warnings as errors, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first report. Exits non-zero
# when either build or any test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ASAN_BUILD=${2:-build-asan}
JOBS=$(nproc)
status=0

run_suite() {
  local dir=$1 label=$2
  echo "=== $label: ctest in $dir"
  if ! ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 900; then
    status=1
  fi
}

echo "=== plain build (-Wall -Wextra -Werror)"
if make --no-print-directory build BUILD="$BUILD"; then
  run_suite "$BUILD" "plain"
else
  echo "plain build failed"; status=1
fi

echo "=== sanitizer build (ASan + UBSan, halt on error)"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if make --no-print-directory build-asan ASAN_BUILD="$ASAN_BUILD"; then
  run_suite "$ASAN_BUILD" "sanitizer"
else
  echo "sanitizer build failed"; status=1
fi

if [ -x scripts/fuzz.sh ]; then
  echo "=== WAV reader fuzz run"
  if ! bash scripts/fuzz.sh; then status=1; fi
fi

if [ $status -eq 0 ]; then echo "=== make test: all passed"; else echo "=== make test: FAILED"; fi
exit $status
