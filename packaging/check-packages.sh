#!/usr/bin/env bash
# CI's package stage: builds the Debian packages and proves them.
#
# amd64: lintian, the units' checks, then in a fresh minimal Debian root (mmdebstrap,
# nothing cached) an install with apt-get, the station's version and a simulated
# calibration from the installed files only, an upgrade to a rebuilt package that
# keeps a changed conffile, and a purge that leaves no configuration, user, store or
# spool. armhf: lintian and the packages' contents.
#
#   packaging/check-packages.sh   (from the repository's top folder, as root)
set -euo pipefail

version=$(sed -n 's/^project(tavo_common_customer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bumped="${version}+ci1"
out=$PWD/build/packages
upgrade=$PWD/build/packages-upgrade
armhf=$PWD/build/packages-armhf
root=

fail() {
  echo "package: $*" >&2
  exit 1
}

step() { printf '\n--- %s\n' "$*"; }

# Configure, build and package one preset into a folder of its own.
package() {
  local preset=$1 folder=$2 version=$3
  cmake --preset "$preset" -DTAVO_PACKAGE_VERSION="$version" >/dev/null
  cmake --build --preset "$preset"
  cpack --preset "$preset" -B "$folder" >/dev/null
  rm -rf "$folder/_CPack_Packages"
}

# lintian with the packages' own overrides: any error or any other warning fails.
lint() {
  local status=0 report
  report=$(lintian --fail-on error,warning --tag-display-limit 0 "$@" 2>&1) || status=$?
  grep -v 'root privileges' <<<"$report" || true
  ((status == 0)) || fail "lintian finds fault with $*"
}

# The units as installed, with systemd and man-db added to the root: verify finds
# the station and its manual page; each unit's exposure is at most 2.5.
check_units() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    systemd man-db >/dev/null
  local units=(/usr/lib/systemd/system/tavo-station-serve.service
    /usr/lib/systemd/system/tavo-station-line.service)
  in_root systemd-analyze verify "${units[@]}"
  local unit exposure
  for unit in "${units[@]}"; do
    exposure=$(in_root systemd-analyze security --offline=yes "$unit" |
      sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    echo "$(basename "$unit"): exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.5) }' ||
      fail "$(basename "$unit") exposes $exposure, more than 2.5"
  done
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

cleanup() {
  if [[ -n $root ]]; then
    umount "$root/dev/pts" "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root"
  fi
}

make_root() {
  root=$(mktemp -d /tmp/tavo-package-root.XXXXXX)
  trap cleanup EXIT
  mmdebstrap --quiet --variant=apt --mode=root bookworm "$root" http://deb.debian.org/debian
  mount -t proc proc "$root/proc"
  # The simulated set's serial line is a pseudo-terminal: the root's /dev/ptmx is
  # this machine's, so are the terminals it opens.
  mount --bind /dev/pts "$root/dev/pts"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_root apt-get update -q >/dev/null
  mkdir -p "$root/debs"
}

install_debs() {
  local folder=$1 v=$2
  rm -f "$root"/debs/*.deb
  cp "$folder/tavo-station_${v}_amd64.deb" "$folder/tavo-tv-sim_${v}_amd64.deb" "$root/debs/"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "./debs/tavo-station_${v}_amd64.deb" "./debs/tavo-tv-sim_${v}_amd64.deb" >/dev/null
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  [[ $(in_root dpkg-query -W -f '${Version}' tavo-station) == "$v" ]] || fail "tavo-station $v not installed"
}

# A set simulated and calibrated with the installed tools and recipe, as the line's
# unit runs the station: its user, its umask. The result goes into the system-wide
# store /etc/tavo-station/store names, made as the README says; an operator in group
# tavo-station reads it.
calibrate() {
  in_root tavo-station --version
  in_root runuser -u tavo-station -- sh -c 'umask 0007 && tavo-station db init'
  # shellcheck disable=SC2016 # the root's shell expands them
  in_root runuser -u tavo-station -- sh -c '
    set -e
    umask 0007
    rm -rf /tmp/tv-set
    tavo-tv-sim --station-link /tmp/tv --set-dir /tmp/tv-set >/tmp/tv.log 2>&1 &
    sim=$!
    for _ in $(seq 600); do [ -S /tmp/tv-set/meter ] && break; sleep 0.1; done
    status=0
    tavo-station --port /tmp/tv calibrate /usr/share/tavo-station/recipes/line.json \
      --meter sim:/tmp/tv-set/meter --report /tmp/calibration.json >/tmp/calibrate.log 2>&1 || status=$?
    kill "$sim"; wait "$sim" || true
    tail -n 3 /tmp/calibrate.log
    exit "$status"'
  in_root useradd --create-home --groups tavo-station line-operator
  in_root runuser -u line-operator -- env HOME=/home/line-operator tavo-station results summary | head -n 3
}

upgrade_keeps_conffile() {
  echo 'TAVO_SERVE_OPTIONS=--listen 127.0.0.1:8090' >>"$root/etc/tavo-station/serve.env"
  install_debs "$upgrade" "$bumped"
  grep -q '8090' "$root/etc/tavo-station/serve.env" || fail "the upgrade lost the changed serve.env"
  in_root tavo-station results summary --json | grep -q '"sets":1' || fail "the upgrade lost the store"
  echo "upgraded to $bumped, serve.env and the store kept"
}

purge_cleanly() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tavo-station tavo-tv-sim >/dev/null
  local left
  for left in /etc/tavo-station /var/lib/tavo-station /usr/bin/tavo-station /usr/lib/tavo-tv-sim; do
    [[ ! -e $root$left ]] || fail "$left is left after the purge"
  done
  ! in_root getent passwd tavo-station >/dev/null || fail "the user tavo-station is left"
  ! in_root getent group tavo-station >/dev/null || fail "the group tavo-station is left"
  echo "purged: no configuration, user, store or spool left"
}

((EUID == 0)) || fail "needs root: mmdebstrap's root mode, chroot and mount"

step "amd64 packages $version and $bumped"
rm -rf "$out" "$upgrade" "$armhf"
for preset in package package-sim; do
  package "$preset" "$out" "$version"
  package "$preset" "$upgrade" "$bumped"
done
ls -l "$out"
lint "$out"/*.deb

step "a fresh bookworm root"
make_root
install_debs "$out" "$version"
step "installed: version and a simulated calibration"
calibrate
step "the units"
check_units
step "upgrade"
upgrade_keeps_conffile
step "purge"
purge_cleanly

step "armhf packages"
package package-armhf "$armhf" "$version"
lint "$armhf"/*.deb
for deb in "$armhf"/*.deb; do
  echo "$(basename "$deb"):"
  dpkg-deb --contents "$deb"
done
