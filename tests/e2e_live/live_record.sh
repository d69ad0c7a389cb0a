#!/bin/bash
# The real program on live input, as an operator records a broadcast feed: a test JACK server, our
# tone client (1 kHz left, 1.5 kHz right, -20 dBFS) joined to Zorvane:in_1 and in_2 by
# jack_connect, no input file ("Using Wave In As Input"), a new output file typed into the
# output file selector and created on its question, RECORD, PAUSE released, a few seconds, STOP,
# the close box. Then the take: readable by sox, as long as the time between PAUSE and STOP, no
# digital silence after its start, each channel at its source's frequency, and its level where
# zorvane-render takes the same tone after the same time.
# usage: live_record.sh ZORVANE ZORVANE-RENDER ZRV-XWINDOW ZRV-TONE-CLIENT ZRV-TONE-CHECK WORKDIR
#        [PNG]   (PNG: also save the main window while it records)
set -u
zorvane=$1 render=$2 xwin=$3 toneclient=$4 tonecheck=$5 dir=$6 png=${7:-}
rate=44100 left_hz=1000 right_hz=1500 level_dbfs=-20
arm_s=1      # RECORD to PAUSE release: the processed tone is monitored, nothing written
record_s=4   # PAUSE release to STOP
take=live-take.wav

for tool in jackd jack_connect jack_lsp sox soxi Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "live_record: $tool is not installed; skipped"; exit 0; }
done
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
# The server name is the same at every run of this build tree (a hash of the work folder), not
# per process: jackd's registry holds few servers and reclaims a dead one's entry only for its own
# name, so per-process names left by killed servers would fill it.
export JACK_DEFAULT_SERVER=zrv-e2e-live-$(pwd | cksum | cut -d' ' -f1) JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1

# Whatever happens, no server, tone client, program or X server outlives the test.
pids=() # the X server and jackd, killed last
program=0 tone=0
cleanup() {
  for p in $program $tone; do [ $p -gt 0 ] && kill $p 2>/dev/null; done
  sleep 0.3
  for p in $program $tone; do [ $p -gt 0 ] && kill -9 $p 2>/dev/null; done
  for p in "${pids[@]}"; do kill $p 2>/dev/null; done
  for p in "${pids[@]}"; do
    for i in $(seq 1 30); do kill -0 $p 2>/dev/null || break; sleep 0.1; done
    kill -9 $p 2>/dev/null
  done
}
trap cleanup EXIT
trap 'echo "live_record: interrupted"; exit 1' TERM INT HUP
fail() {
  echo "live_record: FAILED: $1"
  [ $program -gt 0 ] && echo "--- program output" && cat program.out
  exit 1
}

jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r $rate -p 1024 > jackd.log 2>&1 &
pids+=($!)
for i in $(seq 1 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start: $(cat jackd.log)"

# The JACK device is the first of both lists while a server answers; the output folder is this
# one, and no files are remembered.
cat > ZRV1.INI <<EOF
[GENERAL]
InputDevice=0
OutputDevice=0
SampleRate=$rate
InputFile=
InputPath=
OutputFile=
OutputPath=$dir
EOF

# The reference: the same tone as a file, through the same chain offline.
sox -n -r $rate -c 2 -b 16 tone.wav synth 12 sine $left_hz sine $right_hz vol ${level_dbfs}dB \
  || fail "sox could not make the reference tone"
"$render" --quiet tone.wav render.wav || fail "zorvane-render failed on the reference tone"

# An X server of our own on a free display, so that the cleanup can end it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> display.txt 2> xvfb.log &
pids+=($!)
for i in $(seq 1 50); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
DISPLAY=:$(head -1 display.txt)
export DISPLAY

shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }
now() { date +%s%N; }
"$zorvane" > program.out 2>&1 &
program=$!
"$xwin" wait Zorvane 60 || fail "the main window was not shown"
read -r x y _ < <("$xwin" rect Zorvane)
[ -n "${y:-}" ] || fail "the main window has no place"
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }
for i in $(seq 1 50); do jack_lsp Zorvane:in_2 >/dev/null 2>&1 && break; sleep 0.1; done
ports=$(jack_lsp | grep "^Zorvane:" | tr "\n" " ")
[ "$ports" = "Zorvane:out_1 Zorvane:out_2 Zorvane:in_1 Zorvane:in_2 " ] \
  || fail "the program did not open the JACK devices: ports \"$ports\""

"$toneclient" zrv-tone $left_hz $right_hz $level_dbfs > tone.out 2>&1 &
tone=$!
for i in $(seq 1 50); do grep -q "^ready" tone.out && break; sleep 0.1; done
grep -q "^ready" tone.out || fail "the tone client did not start: $(cat tone.out)"
jack_connect zrv-tone:out_1 Zorvane:in_1 && jack_connect zrv-tone:out_2 Zorvane:in_2 \
  || fail "jack_connect failed"
jack_lsp -c Zorvane:in_1 | grep -q "^   zrv-tone:out_1$" || fail "in_1 is not fed by the tone"
jack_lsp -c Zorvane:in_2 | grep -q "^   zrv-tone:out_2$" || fail "in_2 is not fed by the tone"
echo "live_record: $(head -1 tone.out); joined to Zorvane:in_1 and in_2"

# A new output file: its name typed into the selector, Open, Yes to the create question.
click 48 105
"$xwin" wait "Output File Selection" 10 || fail "no output file selector"
read -r sx sy _ < <("$xwin" rect "Output File Selection")
[ -n "${sy:-}" ] || fail "the selector has no place"
xdotool mousemove $((sx + 497)) $((sy + 41)) click 1
xdotool type --delay 20 "${take%.wav}"
xdotool mousemove $((sx + 344)) $((sy + 100)) click 1
for i in $(seq 1 50); do [ "$(shown "^Wave File Module$")" -ge 1 ] && break; sleep 0.1; done
[ "$(shown "^Wave File Module$")" -ge 1 ] || fail "no question whether to create the file"
xdotool key Return
for i in $(seq 1 50); do [ "$(shown "^Output File Selection$")" -eq 0 ] && break; sleep 0.1; done
[ "$(shown "^Output File Selection$")" -eq 0 ] || fail "the selector stayed open"
[ -f "$take" ] || fail "the selector did not create $take"
echo "live_record: $take created by the output file selector"

created=$(stat -c %s "$take")
click 216 37 # RECORD: armed, paused, the live tone monitored
t_arm=$(now)
sleep $arm_s
[ "$(stat -c %s "$take")" = "$created" ] || fail "audio written while armed"
click 301 37 # PAUSE released: the take runs
t_start=$(now)
sleep $((record_s / 2))
if [ -n "$png" ]; then "$xwin" shot Zorvane "$png" || fail "no picture of the main window"; fi
sleep $((record_s - record_s / 2))
click 131 37 # STOP
t_stop=$(now)
arm_ms=$(((t_start - t_arm) / 1000000)) rec_ms=$(((t_stop - t_start) / 1000000))

"$xwin" close Zorvane || fail "could not ask the window to close"
for i in $(seq 1 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
kill -0 $program 2>/dev/null && fail "still running 10 s after the close box"
wait $program
rc=$?
program=0
[ $rc -eq 0 ] || fail "exit status $rc"
echo "live_record: closed by its close box, exit status 0"
echo "--- program output"
cat program.out

grep -q "^OutputFile=$take$" ZRV1.INI && grep -q "^InputFile=$" ZRV1.INI \
  || fail "ZRV1.INI does not name the take and no input file: $(cat ZRV1.INI)"
# Lost capture frames are not digital silence: they show as a phase jump in one window below.
grep "^Zorvane: dropouts:" program.out && echo "live_record: (the program counted dropouts)"
soxi "$take" || fail "sox cannot read $take"
[ "$(soxi -r "$take")" = $rate ] && [ "$(soxi -c "$take")" = 2 ] && [ "$(soxi -b "$take")" = 16 ] \
  || fail "$take is not 16-bit stereo at $rate"
sox "$take" -t raw -e signed-integer -b 16 -c 2 take.raw || fail "sox cannot convert $take"
# The header's sizes say what the data chunk holds.
frames=$(soxi -s "$take")
[ "$frames" -eq $(($(stat -c %s take.raw) / 4)) ] \
  || fail "the header declares $frames frames, the data holds $(($(stat -c %s take.raw) / 4))"
sox render.wav -t raw -e signed-integer -b 16 -c 2 render.raw || fail "sox cannot convert the render"
echo "live_record: armed for $arm_ms ms, recorded for $rec_ms ms by the clock of the clicks"
# The take is whole blocks between the two clicks, each click landing within a block or two.
"$tonecheck" $rate $left_hz $right_hz $level_dbfs $rec_ms 150 $arm_ms 50 0.5 take.raw render.raw
