#!/bin/bash
# Smoke test of the real program under Xvfb: start, main window shown, closed by its close box,
# exit order run, ZRV1.INI left with the placement keys. Also saves what the window showed.
# usage: xvfb_smoke.sh ZORVANE ZRV-XWINDOW WORKDIR [PNG]
set -u
zorvane=$1
xwin=$2
dir=$3
png=${4:-$dir/main-window.png}
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1

# Inside the X server: the program in the background, then look, picture, close, wait.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  zorvane=$0 xwin=$1 png=$2
  "$zorvane" > program.out 2>&1 &
  pid=$!
  fail() { echo "smoke: $1"; kill $pid 2>/dev/null; wait $pid; exit 1; }
  "$xwin" wait Zorvane 60 || fail "the main window was not shown"
  sleep 1
  echo "smoke: main window at $("$xwin" rect Zorvane) (x y width height)"
  "$xwin" shot Zorvane "$png" || fail "no picture of the main window"
  "$xwin" close Zorvane || fail "could not ask the window to close"
  # A message box of the exit order (a device or file failure) would hold the window open:
  # after 5 s answer whatever is shown, and say so.
  for i in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    if [ $i -gt 50 ] && [ $((i % 20)) -eq 0 ]; then
      echo "smoke: still running after the close box; closing the windows shown (a message box?)"
      "$xwin" closeall Zorvane
    fi
    sleep 0.1
  done
  kill -0 $pid 2>/dev/null && fail "still running 30 s after the close box"
  wait $pid
  rc=$?
  [ $rc -eq 0 ] || fail "exit status $rc"
  echo "smoke: closed by its close box, exit status 0"
' "$zorvane" "$xwin" "$png"
status=$?
cat program.out 2>/dev/null
[ $status -eq 0 ] || exit 1

[ -f ZRV1.INI ] || { echo "smoke: no ZRV1.INI"; exit 1; }
for key in X Y Width Height Status; do
  grep -q "^$key=[0-9]" ZRV1.INI || { echo "smoke: ZRV1.INI lacks $key"; cat ZRV1.INI; exit 1; }
done
# 10 % of 1280 x 1024, where a first start puts the window.
grep -q '^X=10$' ZRV1.INI && grep -q '^Y=10$' ZRV1.INI || { echo "smoke: placement moved"; cat ZRV1.INI; exit 1; }
grep -q '^\[WAVEFILE MODULE\]' ZRV1.INI || { echo "smoke: WAV settings not saved"; exit 1; }
[ -s "$png" ] || { echo "smoke: empty picture"; exit 1; }
echo "smoke: ZRV1.INI has the placement keys; picture in $png"
