#!/bin/bash
# Installs the Debian packages that building, running and testing Zorvane need, only those that
# are missing. Works as root and through sudo; does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config          # build tools (a bare Debian has none)
  qt6-base-dev libgl-dev             # windows, painting, dialogs (Qt 6 Widgets)
  portaudio19-dev                    # sound devices
  libgtest-dev libgmock-dev          # tests
  libbenchmark-dev                   # benchmarks
  fonts-dejavu-core                  # Qt draws no text without a font
  xvfb xauth                         # a real X server for the smoke test
  jackd2                             # a clocked sound server without a sound card, for the device test
  sox                                # reads back recorded files in tests
  clang libclang-rt-14-dev           # libFuzzer for the WAV reader's fuzz run
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO -E apt-get update -qq
$SUDO -E apt-get install -y -qq --no-install-recommends "${missing[@]}"
