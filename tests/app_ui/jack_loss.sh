#!/bin/bash
# The real program on a test jackd, as an operator meets a server loss: PLAY, the client is
# suspended for a moment (dropouts are printed), the server is killed (one message, the window
# keeps answering), the server comes back and the device dialog opens the devices again (audio
# flows: a second suspension counts again), then the close box ends the program within 5 s with
# ZRV1.INI saved.
# usage: jack_loss.sh ZORVANE ZRV-XWINDOW WORKDIR
set -u
zorvane=$1
xwin=$2
dir=$3
command -v jackd >/dev/null || { echo "jack_loss: jackd is not installed; skipped"; exit 0; }
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
# The server name is the same at every run of this build tree (a hash of the work folder), not
# per process: jackd's registry holds few servers and reclaims a dead one's entry only for its own
# name, so per-process names left by killed servers would fill it.
export JACK_DEFAULT_SERVER=zrv-jack-loss-$(pwd | cksum | cut -d' ' -f1) JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1

start_server() {
  jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 44100 -p 1024 >> jackd.log 2>&1 &
  echo $! > jackd.pid
  for i in $(seq 1 50); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "jack_loss: jackd did not start"; cat jackd.log; return 1
}
start_server || exit 1

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  zorvane=$0 xwin=$1
  "$zorvane" > program.out 2>&1 &
  pid=$!
  fail() { echo "jack_loss: $1"; kill $pid 2>/dev/null; kill $(cat jackd.pid) 2>/dev/null; exit 1; }
  shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }
  dropout_lines() { grep -c "^Zorvane: dropouts:" program.out; }
  suspend() { kill -STOP $pid; sleep 0.4; kill -CONT $pid; sleep 1.5; }
  "$xwin" wait Zorvane 60 || fail "the main window was not shown"
  sleep 1
  read x y w h < <("$xwin" rect Zorvane)
  ports=$(jack_lsp | grep "^Zorvane:" | tr "\n" " ")
  [ "$ports" = "Zorvane:out_1 Zorvane:out_2 Zorvane:in_1 Zorvane:in_2 " ] || fail "ports: $ports"
  [ -z "$(jack_lsp -c Zorvane:in_1 | grep system:)" ] || fail "connected without Auto Connect"
  xdotool mousemove $((x + 45)) $((y + 36)) click 1 # PLAY
  sleep 1
  suspend
  [ "$(dropout_lines)" -ge 1 ] || fail "a suspended client printed no dropouts"
  echo "jack_loss: $(grep "^Zorvane: dropouts:" program.out | tail -1)"

  kill -9 $(cat jackd.pid)
  t0=$(date +%s%N)
  for i in $(seq 1 30); do [ "$(shown "^Zorvane$")" -ge 2 ] && break; sleep 0.1; done
  ms=$((($(date +%s%N) - t0) / 1000000))
  [ "$(shown "^Zorvane$")" -ge 2 ] || fail "no message 3 s after the server was killed"
  echo "jack_loss: the message was shown $ms ms after the server was killed"
  sleep 1.5
  [ "$(shown "^Zorvane$")" -eq 2 ] || fail "more than one message"
  xdotool key Return
  sleep 0.5
  [ "$(shown "^Zorvane$")" -eq 1 ] || fail "the message did not go"

  bash -c "jackd -n $JACK_DEFAULT_SERVER -r -d dummy -r 44100 -p 1024 >> jackd.log 2>&1 & echo \$! > jackd.pid"
  for i in $(seq 1 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool mousemove $((x + 33)) $((y + 8)) click 1 # the Devices menu command
  "$xwin" wait "Device Selection" 10 || fail "no device dialog"
  sleep 0.5
  "$xwin" close "Device Selection"
  sleep 1
  [ "$(shown "^Zorvane$")" -eq 1 ] || fail "a message after the device dialog"
  # jack_lsp itself can fail to open its client just after the server came back: ask again.
  for i in $(seq 1 20); do
    ports=$(jack_lsp 2>/dev/null | grep "^Zorvane:" | tr "\n" " ")
    [ "$ports" = "Zorvane:out_1 Zorvane:out_2 Zorvane:in_1 Zorvane:in_2 " ] && break
    sleep 0.1
  done
  [ "$ports" = "Zorvane:out_1 Zorvane:out_2 Zorvane:in_1 Zorvane:in_2 " ] || fail "ports again: $ports"
  before=$(dropout_lines)
  sleep 1
  suspend
  [ "$(dropout_lines)" -gt "$before" ] || fail "no audio after the device dialog"
  echo "jack_loss: audio flows again on the new server"

  t1=$(date +%s%N)
  "$xwin" close Zorvane || fail "could not ask the window to close"
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "still running 10 s after the close box"
  ms=$((($(date +%s%N) - t1) / 1000000))
  wait $pid
  rc=$?
  kill $(cat jackd.pid) 2>/dev/null
  [ $rc -eq 0 ] || fail "exit status $rc"
  [ $ms -lt 5000 ] || fail "closing took $ms ms"
  echo "jack_loss: closed $ms ms after the close box, exit status 0"
' "$zorvane" "$xwin"
status=$?
kill $(cat jackd.pid) 2>/dev/null
cat program.out 2>/dev/null
[ $status -eq 0 ] || exit 1
grep -q '^SampleRate=44100$' ZRV1.INI || { echo "jack_loss: ZRV1.INI not saved"; exit 1; }
echo "jack_loss: ZRV1.INI saved"
