#!/bin/bash
# Remakes docs/main-window.png: the real program under Xvfb, its main window captured and then
# closed by its close box (the smoke test's script). Needs a build with the tests (make build).
set -u
cd "$(dirname "$0")/.."
BUILD=${1:-build}
bin="$(cd "$BUILD" 2>/dev/null && pwd)"
work=$(mktemp -d)
mkdir -p docs
bash tests/app_ui/xvfb_smoke.sh "$bin/app/ui/zorvane" "$bin/tests/app_ui/zrv-xwindow" "$work/run" \
  "$(pwd)/docs/main-window.png"
status=$?
rm -rf "$work"
exit $status
