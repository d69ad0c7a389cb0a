#!/bin/bash
# Starts Zorvane from the given build folder (default: build). With a display (DISPLAY or
# WAYLAND_DISPLAY set) the program runs in the current folder, where it keeps ZRV1.INI.
# Without one it says so and runs a self-check instead: the program on Qt's offscreen platform
# in a scratch folder, closing its main window after ZRV_SELFTEST_SECONDS (default 3) seconds as
# the close box would, so the whole start-up and exit order runs; then it shows what was left.
set -u
cd "$(dirname "$0")/.."
BUILD=${1:-build}
exe="$(cd "$BUILD" 2>/dev/null && pwd)/app/ui/zorvane"
if [ ! -x "$exe" ]; then
  echo "run: $BUILD/app/ui/zorvane is not built (make build)"
  exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: starting $exe (configuration file: $(pwd)/ZRV1.INI)"
  exec "$exe"
fi

secs=${ZRV_SELFTEST_SECONDS:-3}
dir=$(mktemp -d)
echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown."
echo "run: self-check instead: zorvane on Qt's offscreen platform in $dir;"
echo "run: it starts the audio engine and closes its main window after $secs s, as the close box would."
(cd "$dir" && QT_QPA_PLATFORM=offscreen ZRV_SELFTEST_SECONDS=$secs "$exe")
rc=$?
echo "run: zorvane ended with exit status $rc"
status=0
if [ $rc -ne 0 ]; then status=1; fi
if [ -f "$dir/ZRV1.INI" ]; then
  echo "run: its exit order saved $dir/ZRV1.INI:"
  sed 's/^/    /' "$dir/ZRV1.INI"
else
  echo "run: no ZRV1.INI was written"
  status=1
fi
rm -rf "$dir"
if [ $status -eq 0 ]; then
  echo "run: self-check passed. To see the window, run 'make run' in a desktop session, or"
  echo "run:   xvfb-run -a -s '-screen 0 1280x1024x24' $exe"
else
  echo "run: self-check FAILED"
fi
exit $status
