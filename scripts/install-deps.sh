#!/bin/bash
# Installs the Debian packages Zorvane needs, only those that are missing.
#   install-deps.sh run    what building and running the program needs (build tools, libraries)
#   install-deps.sh test   that, and what the tests, benchmarks and fuzzing need
# Works as root and, for an ordinary user, through sudo. A package name the archive does not
# know is reported and skipped, so one renamed package does not stop the rest.
set -euo pipefail

WHAT=${1:-test}

RUN_PACKAGES=(
  g++ cmake make pkg-config          # build tools (a bare Debian has none)
  qt6-base-dev libgl-dev             # windows, painting, dialogs (Qt 6 Widgets)
  portaudio19-dev                    # sound devices (ALSA, PulseAudio)
  libjack-jackd2-dev                 # sound devices (JACK, PipeWire's JACK)
  libebur128-dev                     # the renderer's loudness report
  fonts-dejavu-core                  # Qt draws no text without a font
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev          # tests
  libbenchmark-dev                   # benchmarks
  xvfb xauth xdotool                 # a real X server and a scripted mouse for the window tests
  jackd2                             # a clocked sound server without a sound card
  sox ffmpeg                         # read back and measure recorded files; peer chains in benchmarks
  python3                            # a second INI reader for the settings-file tests
  clang                              # libFuzzer for the WAV reader's fuzz run
)

case "$WHAT" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if [ "$(id -u)" -eq 0 ]; then
  AS_ROOT=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
  AS_ROOT=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  AS_ROOT=()
fi

updated=0
apt_update() {
  if [ $updated -eq 0 ]; then
    "${AS_ROOT[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
    updated=1
  fi
}

# Installs the given packages that are missing; names the archive does not have are skipped.
install_missing() {
  local missing=() known=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ ${#AS_ROOT[@]} -eq 0 ]; then
    echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2
    exit 1
  fi
  apt_update
  for p in "${missing[@]}"; do
    if apt-cache show "$p" >/dev/null 2>&1; then
      known+=("$p")
    else
      echo "install-deps: warning: the package archive has no '$p'; skipped" >&2
    fi
  done
  [ ${#known[@]} -eq 0 ] && return 0
  echo "install-deps: installing ${known[*]}"
  "${AS_ROOT[@]}" apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${known[@]}"
}

install_missing "${PACKAGES[@]}"

# libFuzzer's runtime comes in a package named after clang's major version.
if [ "$WHAT" = test ] && command -v clang >/dev/null 2>&1; then
  major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$major-dev"
fi
echo "install-deps: the packages for '$WHAT' are present"
