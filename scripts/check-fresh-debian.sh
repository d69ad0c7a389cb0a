#!/bin/bash
# Tries the README's two commands as a new user would: on a minimal Debian root file system
# (debootstrap, variant minbase, with git, make, ca-certificates and sudo only), on a clone of this
# repository with nothing beside it. Runs `make test` and then `make run` (its no-display
# self-check) as root, then the same on a second untouched copy as an ordinary user with sudo.
# Needs root, debootstrap and access to the Debian archive this machine's apt uses.
# usage: sudo scripts/check-fresh-debian.sh [WORKDIR]   (default: a new folder under /var/tmp)
set -uo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
work=${1:-$(mktemp -d /var/tmp/zrv-fresh.XXXXXX)}
mkdir -p "$work" && work=$(cd "$work" && pwd)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
arch=$(dpkg --print-architecture)

say() { echo "check-fresh-debian: $*"; }
die() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap and chroot need it)"
command -v debootstrap >/dev/null || die "debootstrap is not installed (apt-get install debootstrap)"
git -C "$repo" diff --quiet HEAD 2>/dev/null || say "note: uncommitted changes are not in the clone"

# The archive this machine's apt reads, taken at run time so that the script works behind a
# local mirror as well as on the public one.
mirror=$(apt-get indextargets --format '$(URI)' 2>/dev/null |
  sed -n "s#/dists/$suite/main/binary-$arch/Packages\$##p" | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
say "suite $suite ($arch) from the archive apt uses here; work folder $work"

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null; done
}
trap cleanup EXIT

base=$work/base
if [ ! -x "$base/usr/bin/git" ]; then
  say "step 1: debootstrap --variant=minbase --include=git,make,ca-certificates,sudo"
  rm -rf "$base"
  debootstrap --variant=minbase --include=git,make,ca-certificates,sudo "$suite" "$base" "$mirror" \
    > "$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log"; die "debootstrap"; }
  # The same archive settings as this machine (sources and Acquire options), nothing else.
  cp -a /etc/apt/sources.list.d/. "$base/etc/apt/sources.list.d/" 2>/dev/null
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$base/etc/apt/sources.list"
  [ -f /etc/apt/sources.list.d/debian.sources ] && rm -f "$base/etc/apt/sources.list"
  grep -l '^Acquire::' /etc/apt/apt.conf.d/* 2>/dev/null | xargs -r cp -t "$base/etc/apt/apt.conf.d/"
  cp -L /etc/resolv.conf "$base/etc/resolv.conf"
  say "step 1: done ($(du -sm "$base" | cut -f1) MB, $(chroot "$base" dpkg-query -W | wc -l) packages)"
else
  say "step 1: reusing the minimal root file system in $base"
fi

# Mounts a fresh copy of the base system and runs a command in it.
prepare() {
  local root=$1
  rm -rf "$root" && cp -a "$base" "$root" || die "copy of the base system"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount --rbind /dev "$root/dev" && mounted+=("$root/dev")
  mount --rbind /sys "$root/sys" && mounted+=("$root/sys")
  mount -t tmpfs tmpfs "$root/tmp" && mounted+=("$root/tmp")
}

in_root() {
  local root=$1 user=$2 script=$3 home=/root
  [ "$user" = root ] || home=/home/$user
  chroot --userspec="$user:$user" "$root" env -i HOME="$home" USER="$user" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "cd && $script"
}

# One pass: clone, `make test`, `make run`, each timed and its tail shown on failure.
pass() {
  local label=$1 root=$2 user=$3 home=/root log step t0
  [ "$user" = root ] || home=/home/$user
  git clone -q --no-hardlinks "file://$repo" "$root$home/zorvane" || die "$label: git clone"
  [ "$user" = root ] || chroot "$root" chown -R "$user:$user" "$home/zorvane"
  say "$label: cloned $(git -C "$repo" rev-parse --short HEAD) into $home/zorvane (nothing beside it)"
  for step in "make test" "make run"; do
    log="$work/$label-${step/ /-}.log"
    t0=$(date +%s)
    say "$label: $step ..."
    if ! in_root "$root" "$user" "cd zorvane && $step" > "$log" 2>&1; then
      tail -n 30 "$log"
      die "$label: $step (log: $log)"
    fi
    say "$label: $step passed in $(($(date +%s) - t0)) s; last lines:"
    tail -n 3 "$log" | sed 's/^/    /'
  done
}

prepare "$work/as-root"
pass as-root "$work/as-root" root

prepare "$work/as-user"
chroot "$work/as-user" useradd -m -s /bin/bash zrvuser || die "useradd"
echo 'zrvuser ALL=(ALL) NOPASSWD: ALL' > "$work/as-user/etc/sudoers.d/zrvuser"
chmod 440 "$work/as-user/etc/sudoers.d/zrvuser"
pass as-user "$work/as-user" zrvuser

say "all passed: make test and make run on a bare $suite, as root and as a user with sudo"
