#!/bin/bash
# One whole working run of the real program under Xvfb, driven by the mouse and keys as an
# operator would, on the Null Device: every panel and the equaliser editor opened and a slider of
# each moved, settings files made, saved and loaded, an input file and a new output file chosen,
# play, wind, record, stop, the device dialog, the close box. Then a second start in the same
# folder must show every choice again, and the recording must be a WAV file sox reads.
# usage: e2e_gui.sh ZORVANE ZRV-XWINDOW TESTDATA WORKDIR [SHOTDIR]
# With SHOTDIR, the pictures of every window are also saved there (scripts/screenshots.sh).
set -u
if [ -z "${ZRV_E2E_INSIDE:-}" ]; then
  [ $# -ge 4 ] || { echo "usage: e2e_gui.sh ZORVANE ZRV-XWINDOW TESTDATA WORKDIR [SHOTDIR]"; exit 2; }
  rm -rf "$4" && mkdir -p "$4" || exit 1
  set -- "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" "$(realpath "$4")" \
    ${5:+"$(realpath "$5")"}
  # timeout ends the whole process group (the X server and the program too) if a step hangs.
  ZRV_E2E_INSIDE=1 timeout -k 5 170 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
  status=$?
  [ $status -eq 124 ] && echo "e2e: FAILED: the whole run took more than 170 s"
  [ $status -eq 0 ] && echo "e2e: passed" || echo "e2e: FAILED (status $status); log and pictures in $4"
  exit $status
fi

zorvane=$1 xwin=$2 data=$3 shots=${5:-}
# The program's folder holds only what the run makes; the pictures lie beside it.
work=$4/run
pics=$4/pictures
mkdir -p "$work" "$pics" && cd "$work" || exit 1
mkdir -p clips presets takes
cp "$data/audio/music_electronic_48k.wav" clips/ || exit 1
# The user's home is the scratch folder: the selectors list it beside "/" at their top level.
export HOME=$work
# No JACK server of anyone else's may add devices to the lists.
export JACK_DEFAULT_SERVER=zrv-e2e-none-$$
pid=
step=start

say() { echo "e2e: $*"; }
fail() {
  echo "e2e: FAILED at step \"$step\": $*"
  "$xwin" list | sed 's/^/e2e:   shown: /'
  tail -20 "$work/program.out" 2>/dev/null | sed 's/^/e2e:   program: /'
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT

# The pictures that go to SHOTDIR (docs/): one of every window.
DOC_PICTURES="main-window-playing input-panel agc-panel compressor-panel compressor-primary
  compressor-secondary compressor-drives limiter-panel output-panel eq-editor wav-selector
  settings-selector device-dialog cpu-meter"
DOC_PICTURES=$(echo $DOC_PICTURES)

# ---- windows
# A window is named "TITLE" or "TITLE|WIDTH|HEIGHT" (two windows may share a title)
# and looked up again at every use: a pop-up's X window is made anew when it becomes topmost.

# The id of the shown window of that name, or nothing.
winid() {
  local t w h
  IFS='|' read -r t w h <<< "$1"
  "$xwin" list | awk -v t="$t" -v w="$w" -v h="$h" '
    { title = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", title) }
    title == t && (w == "" || $4 == w) && (h == "" || $5 == h) { print $1; exit }'
}
# Waits up to SECONDS (default 15) for it; prints its id.
waitwin() {
  local id
  for _ in $(seq 1 $((${2:-15} * 10))); do
    id=$(winid "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
waitgone() {
  for _ in $(seq 1 $((${2:-15} * 10))); do
    [ -z "$(winid "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
rect() { # window: x y width height
  local id
  id=$(waitwin "$1" 5) || fail "no window \"$1\""
  "$xwin" rect "id:$id" || fail "no window \"$1\""
}
# A click at (x, y) inside the window (client coordinates: the X window has no frame here).
click() {
  local x y w h
  read -r x y w h < <(rect "$1")
  [ -n "$h" ] || fail "no window \"$1\" to click"
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
  sleep 0.2
}
close() { # by its close box, then waits until it is gone
  local id
  id=$(waitwin "$1" 5) || fail "no window \"$1\" to close"
  "$xwin" close "id:$id"
  waitgone "$1" || fail "\"$1\" did not close"
}
# The main window: its frame holds the menu bar over the 792 x 554 client area.
main="Zorvane|792"
menuh=0
click_main() { click "$main" "$1" $(($2 + menuh)); }
menu() { click "$main" "$1" $((menuh / 2)); } # a menu bar entry at x
shot() { # window picture: a picture for the checks, copied to SHOTDIR if given
  local id
  id=$(waitwin "$1" 5) || fail "no window \"$1\" for $2.png"
  "$xwin" shot "id:$id" "$pics/$2.png" || fail "no picture of $2"
  case " $DOC_PICTURES " in
  *" $2 "*) [ -n "$shots" ] && cp "$pics/$2.png" "$shots/$2.png" ;;
  esac
  return 0
}
pixels() { ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - | md5sum; }
# A picture of a window that has finished painting: two in a row alike (a loaded machine may
# paint late).
steady_shot() { # window picture
  local last='' now
  for _ in $(seq 1 20); do
    shot "$1" "$2"
    now=$(pixels "$pics/$2.png")
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.3
  done
  fail "$2: the window never stopped changing"
}
# The pixels of a rectangle of a picture, as one checksum.
region() { # file x y w h
  ffmpeg -loglevel error -i "$1" -vf "crop=$4:$5:$2:$3" -f rawvideo -pix_fmt rgb24 - | md5sum
}
# The window must come to show what picture a showed, in the rectangle if given; b is
# the name of its own picture.
same_picture() { # what window a b [x y w h]
  local want have
  for _ in $(seq 1 20); do
    shot "$2" "$4"
    if [ $# -gt 4 ]; then
      want=$(region "$pics/$3.png" $5 $6 $7 $8) have=$(region "$pics/$4.png" $5 $6 $7 $8)
    else
      want=$(pixels "$pics/$3.png") have=$(pixels "$pics/$4.png")
    fi
    [ "$want" = "$have" ] && return 0
    sleep 0.3
  done
  fail "$1: $3.png and $4.png differ"
}

start_program() {
  "$zorvane" >> program.out 2>&1 &
  pid=$!
  waitwin "$main" 60 > /dev/null || fail "the main window was not shown"
  local x y w h
  read -r x y w h < <(rect "$main")
  menuh=$((h - 554))
  sleep 0.5
}
quit_program() { # by the close box; the exit order must end the program within 30 s
  "$xwin" close "id:$(winid "$main")" || fail "could not send the close request"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 30 s after the close box"
  wait "$pid"
  local rc=$?
  pid=
  [ $rc -eq 0 ] || fail "exit status $rc"
}

# ---- the parts of the window the run uses (client coordinates)

# The "Controls" buttons' centres along y 137 + 12, by column.
CONTROLS_Y=149
CTL_INPUT=45 CTL_EQ=132 CTL_AGC=219 CTL_COMP=439 CTL_LIMIT=659 CTL_OUTPUT=746
# Transport buttons along y 6 + 12.
T_PLAY=45 T_STOP=131 T_RECORD=216 T_PAUSE=301 T_REV=386 T_FWD=471 T_Y=18
# Menu bar entries ("&Devices", "&Settings", "&CPU Usage").
M_DEVICES=33 M_SETTINGS=96 M_CPU=168
# A slider's track runs at x 40..55 of its 124 x 209 window; a click on it moves the knob there.
slider_track() { click "$1" $(($2 + 48)) $(($3 + $4)); } # window, row x, row y, y on the track

# Selectors: both list "/" and the home folder at their top level; the home row is the second.
# A folder is entered by typing its initial with the focus in the folder list (clips, presets,
# takes start with different letters).
enter_home_then() { # window list_top_px letter
  click "$1" 130 $(($2 + 20))
  sleep 0.6
  click "$1" 130 $(($2 + 250)) # an empty part of the list: the focus, no choice
  xdotool type "$3"
  sleep 0.8
}
type_into() { # id x y text: replaces the text of an edit box
  click "$1" "$2" "$3"
  xdotool key ctrl+a
  xdotool type --delay 20 "$4"
}

# =============================================================================================
say "first run in $work"
step="first start"
start_program
xdotool windowmove "$(winid "$main")" 384 307 # 30 % of the screen from the left and the top
sleep 0.5
read -r x y w h < <(rect "$main")
[ "$x $y" = "384 307" ] || fail "the main window did not move (at $x $y)"

step="device dialog: 48000"
menu $M_DEVICES
dev="Device Selection"
waitwin "$dev" > /dev/null || fail "no device dialog"
sleep 0.3
shot "$dev" device-dialog-first
click "$dev" 100 62  # "Null Device", first row of the capture list (list at 5, 20 units)
click "$dev" 320 62  # and of the output list (150, 20)
click "$dev" 268 355 # "48000" (175, 215)
click "$dev" 112 319 # "&Close" (50, 190)
waitgone "$dev" || fail "the device dialog did not close"

step="settings: a file of the defaults"
menu $M_SETTINGS
sel="Settings File <  >"
waitwin "$sel" > /dev/null || fail "no settings selector (or a settings file is current)"
enter_home_then "$sel" 55 p
type_into "$sel" 500 37 plain
click "$sel" 345 27 # "&New" (205, 10)
waitgone "$sel" 5 || fail "the selector stayed after New"
[ -s presets/plain.set ] || fail "no presets/plain.set"

step="input panel"
click_main $CTL_INPUT $CONTROLS_Y
p=Input
waitwin $p > /dev/null || fail "no Input panel"
slider_track "$p" 0 0 60   # left level up by a click on the track
slider_track "$p" 125 0 60 # the right one too, then its knob dragged down a little
read -r x y w h < <(rect "$p")
xdotool mousemove $((x + 220)) $((y + 60)) mousedown 1 mousemove $((x + 220)) $((y + 65)) \
  sleep 0.1 mousemove $((x + 220)) $((y + 72)) mouseup 1
sleep 0.3
shot "$p" input-panel
close "$p"

step="AGC panel"
click_main $CTL_AGC $CONTROLS_Y
p=AGC
waitwin $p > /dev/null || fail "no AGC panel"
slider_track "$p" 0 0 60
slider_track "$p" 125 210 60
sleep 0.3
shot "$p" agc-panel
xdotool key Escape # with the focus in a panel (it had the click), Esc hides it
waitgone "$p" 3 || fail "Esc did not hide the AGC panel"

step="compressor panel and its three sub-panels"
click_main $CTL_COMP $CONTROLS_Y
comp="Zorvane|274|210"
waitwin "$comp" > /dev/null || fail "no compressor panel"
slider_track "$comp" 0 0 60
sleep 0.3
shot "$comp" compressor-panel
n=0
for sub in "Compressor Primary Time Constants:47:compressor-primary" \
  "Compressor Secondary Time Constants:82:compressor-secondary" \
  "Compressor Drives & Gains:152:compressor-drives"; do
  IFS=: read -r title by name <<< "$sub"
  click "$comp" 200 "$by"
  p=$title
  waitwin "$p" > /dev/null || fail "no sub-panel \"$title\""
  slider_track "$p" $((125 * n)) 0 150
  n=$((n + 1))
  sleep 0.3
  shot "$p" "$name"
  close "$p"
done
close "$comp"

step="limiter panel"
click_main $CTL_LIMIT $CONTROLS_Y
p=Limiter
waitwin $p > /dev/null || fail "no Limiter panel"
slider_track "$p" 125 0 150
sleep 0.3
shot "$p" limiter-panel
close "$p"

step="output panel"
click_main $CTL_OUTPUT $CONTROLS_Y
p=Output
waitwin $p > /dev/null || fail "no Output panel"
slider_track "$p" 0 0 60
sleep 0.3
shot "$p" output-panel
close "$p"

step="equaliser editor: section 2"
click_main $CTL_EQ $CONTROLS_Y
eq="Parametric Equalizer"
waitwin "$eq" > /dev/null || fail "no equaliser editor"
click "$eq" 80 114 # "Section 2" (30, 102)
sleep 0.3
slider_track "$eq" 175 17 70 # its Amp slider up
steady_shot "$eq" eq-editor
close "$eq"

step="settings: save as first"
menu $M_SETTINGS
sel="Settings File < $work/presets/plain.set >"
waitwin "$sel" > /dev/null || fail "plain.set is not current"
type_into "$sel" 500 37 first
click "$sel" 345 149 # "&Save As" (205, 85)
waitgone "$sel" 5 || fail "the selector stayed after Save As"

step="settings: output down, save as second, open first"
click_main $CTL_OUTPUT $CONTROLS_Y
p=Output
waitwin $p > /dev/null || fail "no Output panel"
slider_track "$p" 0 0 190
close "$p"
menu $M_SETTINGS
sel="Settings File < $work/presets/first.set >"
waitwin "$sel" > /dev/null || fail "first.set is not current"
type_into "$sel" 500 37 second
click "$sel" 345 149 # "&Save As"
waitgone "$sel" 5 || fail "the selector stayed after Save As"
menu $M_SETTINGS
sel="Settings File < $work/presets/second.set >"
waitwin "$sel" > /dev/null || fail "second.set is not current"
type_into "$sel" 500 37 first
sleep 0.3
shot "$sel" settings-selector
click "$sel" 345 66 # "&Open" (205, 35)
waitgone "$sel" 5 || fail "the selector stayed after Open"
menu $M_SETTINGS
sel="Settings File < $work/presets/first.set >"
waitwin "$sel" > /dev/null || fail "first.set is not current after Open"
close "$sel"

step="output file: a new one in takes"
click_main 48 86 # "Output" (8, 74)
ws="Output File Selection"
waitwin "$ws" > /dev/null || fail "no output file selector"
enter_home_then "$ws" 63 t
type_into "$ws" 495 42 take1
click "$ws" 345 100 # "&Open" (205, 55)
q="Wave File Module"
waitwin "$q" > /dev/null || fail "no question whether to create the file"
click "$q" 84 63 # "&Yes"
waitgone "$ws" || fail "the output selector stayed"
[ -f takes/take1.wav ] || fail "takes/take1.wav not made"

step="input file from clips"
click_main 48 57 # "Input" (8, 45)
ws="Input File Selection"
waitwin "$ws" > /dev/null || fail "no input file selector"
enter_home_then "$ws" 63 c
click "$ws" 445 71 # the first file of the list: its name goes into the name box
sleep 0.3
shot "$ws" wav-selector
click "$ws" 345 100 # "&Open"
waitgone "$ws" || fail "the input selector stayed"
sleep 0.3
shot "$main" main-window-files

step="play"
click_main $T_PLAY $T_Y
sleep 2.5
shot "$main" main-window-playing
menu $M_CPU
cpu="Performance Meter"
waitwin "$cpu" > /dev/null || fail "no CPU meter"
sleep 1.5
shot "$cpu" cpu-meter
close "$cpu"

step="devices while playing: refused"
menu $M_DEVICES
mb=
for _ in $(seq 1 100); do # a message box of the caption "Zorvane" beside the main window
  mb=$("$xwin" list | awk '$6 == "Zorvane" && NF == 6 && $4 != 792 { print "Zorvane|" $4 "|" $5; exit }')
  [ -n "$mb" ] && break
  sleep 0.1
done
[ -n "$mb" ] || fail "no message refusing the device dialog while playing"
sleep 0.3
shot "$mb" devices-refused
[ -z "$(winid "Device Selection")" ] || fail "the device dialog opened while playing"
close "$mb"

step="wind forward and back"
# The input time display's bar fills from the left as the file plays: near its right end
# (client 770, 50) it is white before the end of the file and the bar's blue at the end.
timer_end() { ffmpeg -loglevel error -i "$pics/$1.png" -vf "crop=1:1:770:$((50 + menuh))" \
  -f rawvideo -pix_fmt rgb24 - | od -An -tx1 | tr -d ' \n'; }
[ "$(timer_end main-window-playing)" = ffffff ] || fail "the input bar was full after 2.5 s"
read -r x y w h < <(rect "$main")
xdotool mousemove $((x + T_FWD)) $((y + menuh + T_Y)) mousedown 1 sleep 1.5 mouseup 1
sleep 0.3
shot "$main" main-window-wound
[ "$(timer_end main-window-wound)" = 8080ff ] || fail "FWD held did not wind to the end"
xdotool mousemove $((x + T_REV)) $((y + menuh + T_Y)) mousedown 1 sleep 1 mouseup 1
sleep 0.3
shot "$main" main-window-rewound
[ "$(timer_end main-window-rewound)" = ffffff ] || fail "REV held did not wind back"

step="stop, record 4 s, stop"
click_main $T_STOP $T_Y
sleep 0.5
before=$(stat -c %s takes/take1.wav)
click_main $T_RECORD $T_Y # armed and paused: nothing written yet
sleep 1
armed=$(stat -c %s takes/take1.wav)
[ "$armed" = "$before" ] || fail "RECORD alone wrote to the file ($before bytes, then $armed)"
click_main $T_PAUSE $T_Y # released: recording
sleep 4
click_main $T_STOP $T_Y
sleep 0.5

step="device dialog while stopped"
menu $M_DEVICES
waitwin "$dev" > /dev/null || fail "no device dialog while stopped"
steady_shot "$dev" device-dialog
click "$dev" 112 319 # "&Close"
waitgone "$dev" || fail "the device dialog did not close"
steady_shot "$main" main-window-end

step="quit by the close box"
quit_program

step="after the first run"
grep -q "^Section=1$" ZRV1.INI || fail "ZRV1.INI: the equaliser section is not 1 (Section 2)"
for kv in SampleRate=48000 InputDevice=0 OutputDevice=0 X=30 Y=30 \
  InputFile=music_electronic_48k.wav "InputPath=$work/clips" OutputFile=take1.wav \
  "OutputPath=$work/takes" "Settings Path=$work/presets" "Settings File=first.set"; do
  grep -qxF "$kv" ZRV1.INI || { cat ZRV1.INI; fail "ZRV1.INI lacks $kv"; }
done
# Every slider moved reached the settings: first.set differs from the defaults in each of them,
# and second.set from first.set in the output level alone among the controls (so Open loaded
# first.set: the exit saved what was in use into it).
moved=$(diff <(sort presets/plain.set) <(sort presets/first.set) | grep -c '^>')
[ "$moved" -ge 10 ] || { diff presets/plain.set presets/first.set; fail "only $moved settings moved"; }
controls() { sed -n '/^\[CONTROLS\]/,/^$/p' "$1" | sort; }
outdiff=$(diff <(controls presets/first.set) <(controls presets/second.set) | grep '^[<>]' |
  cut -c3- | cut -d= -f1 | sort -u)
[ "$outdiff" = "Output Level Control" ] ||
  { diff presets/first.set presets/second.set; fail "first.set and second.set differ in: $outdiff"; }
say "settings: $moved values moved from the defaults; second.set differs in the output level only"

# The recording: 4 s of the processed clip at 48000 Hz, stereo, 16 bits, not silent.
soxi takes/take1.wav > soxi.txt 2>&1 || { cat soxi.txt; fail "soxi cannot read the recording"; }
[ "$(soxi -r takes/take1.wav)" = 48000 ] || fail "recording rate $(soxi -r takes/take1.wav)"
[ "$(soxi -c takes/take1.wav)" = 2 ] || fail "recording channels"
[ "$(soxi -b takes/take1.wav)" = 16 ] || fail "recording bits"
secs=$(soxi -D takes/take1.wav)
awk -v s="$secs" 'BEGIN { exit !(s >= 2.5 && s <= 6.5) }' || fail "recording lasts $secs s, not about 4"
sox takes/take1.wav -n stat > stat.txt 2>&1 || { cat stat.txt; fail "sox cannot read the recording"; }
rms=$(awk '/RMS +amplitude/ { print $3 }' stat.txt)
awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || { cat stat.txt; fail "the recording is silent (RMS $rms)"; }
say "recording: $secs s, RMS amplitude $rms"
cp presets/first.set first-after-run1.set

# =============================================================================================
step="second start"
say "second run in the same folder"
start_program
read -r x y w h < <(rect "$main")
[ "$x $y" = "384 307" ] || fail "the main window is at $x $y, not where it was left (384 307)"
# The file boxes name the files chosen in the first run (client 100, 45, 300 x 54).
same_picture "file boxes" "$main" main-window-end main-window-again 100 $((45 + menuh)) 300 54

step="settings file remembered; \"&Settings\" twice"
menu $M_SETTINGS
sel="Settings File < $work/presets/first.set >"
waitwin "$sel" > /dev/null || fail "first.set is not current"
# Dragged partly off the screen, then "&Settings" again: one selector, wholly on the screen.
xdotool windowmove "$(winid "$sel")" 1100 900
sleep 0.3
read -r x y w h < <(rect "$sel")
[ "$x $y" = "1100 900" ] || fail "could not drag the selector off the screen (at $x $y)"
menu $M_SETTINGS
sleep 0.5
[ "$("$xwin" list | grep -c "Settings File <")" = 1 ] || fail "not one settings selector"
read -r x y w h < <(rect "$sel")
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] ||
  fail "the selector is at $x $y ($w x $h), not pulled back on the screen"
say "\"&Settings\" again: one selector, pulled back to $x $y"
close "$sel"

step="equaliser section and sliders remembered"
click_main $CTL_EQ $CONTROLS_Y
eq="Parametric Equalizer"
waitwin "$eq" > /dev/null || fail "no equaliser editor"
# The section buttons (Section 2 lit) and the response curve of all three sections; the knobs
# may stand a pixel or two apart, a drag leaving them where the mouse let go.
same_picture "equaliser section buttons" "$eq" eq-editor eq-editor-again 0 0 154 243
same_picture "equaliser response" "$eq" eq-editor eq-editor-again 0 247 794 328
close "$eq"

step="input panel remembered"
click_main $CTL_INPUT $CONTROLS_Y
p=Input
waitwin $p > /dev/null || fail "no Input panel"
sleep 0.3
shot "$p" input-panel-again
close "$p"

step="devices and rate remembered"
menu $M_DEVICES
dev="Device Selection"
waitwin "$dev" > /dev/null || fail "no device dialog"
same_picture "device dialog" "$dev" device-dialog device-dialog-again
click "$dev" 112 319
waitgone "$dev" || fail "the device dialog did not close"

step="second quit"
quit_program
for kv in SampleRate=48000 X=30 Y=30 InputFile=music_electronic_48k.wav OutputFile=take1.wav \
  "Settings File=first.set" Section=1; do
  grep -qxF "$kv" ZRV1.INI || { cat ZRV1.INI; fail "ZRV1.INI lost $kv after the second run"; }
done
# The second exit saved the sliders as the second start had loaded them.
diff <(controls first-after-run1.set) <(controls presets/first.set) ||
  fail "first.set changed in the second run: its settings did not come back"
say "every choice came back in the second run"
exit 0
