#!/bin/bash
# Remakes the pictures of every window in docs/: the end-to-end run (tests/e2e_gui) drives the
# real program under Xvfb and saves one picture of each window on the way (the main window
# playing, each panel, the equaliser editor, both selectors, the device dialog, the CPU meter).
# docs/main-window.png is scripts/screenshot.sh's.
# Needs a build with the tests (make build); usage: scripts/screenshots.sh [BUILD]
set -u
cd "$(dirname "$0")/.." || exit 1
BUILD=${1:-build}
bin="$(cd "$BUILD" 2>/dev/null && pwd)" || { echo "no build folder $BUILD"; exit 1; }
# The file boxes show the run's folder: a short, plain one reads better in the pictures.
work=/tmp/zorvane-tour
mkdir -p docs
bash tests/e2e_gui/e2e_gui.sh "$bin/app/ui/zorvane" "$bin/tests/app_ui/zrv-xwindow" tests/data \
  "$work" "$(pwd)/docs" || exit 1
rm -rf "$work"
ls -l docs/*.png
