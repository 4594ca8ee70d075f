#!/usr/bin/env bash
# Compares the ABI of a built libtavo_common_customer with its abidw baseline, or with
# --update writes the baseline anew after a deliberate change of the exported ABI.
#
#   abi/check-abi.sh [--update] <build dir> <baseline .abi file>
#
# The build dir holds the library as the matching abi-<target> preset builds it: the
# release build with debug information, e.g.
#   cmake --preset abi-x86_64 && cmake --build --preset abi-x86_64
#   abi/check-abi.sh build/abi-x86_64 abi/tavo_common_customer-x86_64.abi
# Types are taken from the public headers in include/ only; undefined (host) symbols
# and what abi/abidiff.suppr lists do not count.
set -euo pipefail

usage() {
  echo "usage: $0 [--update] <build dir> <baseline .abi file>" >&2
  exit 2
}

update=false
if [[ ${1:-} == --update ]]; then
  update=true
  shift
fi
(($# == 2)) || usage
build_dir=$1
baseline=$2
abi_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$abi_dir")
suppressions="$abi_dir/abidiff.suppr"

library=$(readlink -f "$build_dir/src/libtavo_common_customer.so" || true)
if [[ ! -f $library ]]; then
  echo "error: no library at $build_dir/src/libtavo_common_customer.so; build it first" >&2
  exit 1
fi
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || {
    echo "error: $tool not found; install Debian's abigail-tools" >&2
    exit 1
  }
done

current=$(mktemp --suffix=.abi)
trap 'rm -f "$current"' EXIT
# Paths, locations and sequence numbers are left out so that the baseline changes only
# when the ABI does.
abidw --headers-dir "$source_dir/include" --drop-private-types --drop-undefined-syms \
  --suppressions "$suppressions" --no-show-locs --no-corpus-path --no-comp-dir-path \
  --type-id-style hash --out-file "$current" "$library"

if $update; then
  cp "$current" "$baseline"
  echo "Wrote the ABI of $library to $baseline"
  exit 0
fi

if [[ ! -f $baseline ]]; then
  echo "error: no baseline $baseline; create it with: $0 --update $build_dir $baseline" >&2
  exit 1
fi
if ! abidiff --suppressions "$suppressions" "$baseline" "$current"; then
  echo "error: the ABI of $library differs from $baseline (report above)." >&2
  echo "If the change is deliberate, refresh the baseline and commit it with the change:" >&2
  echo "  $0 --update $build_dir $baseline" >&2
  exit 1
fi
echo "ABI of $library matches $baseline"
