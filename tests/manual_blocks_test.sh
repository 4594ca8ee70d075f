#!/usr/bin/env bash
# Runs every block of the manual fenced as "```sh runnable", as a reader would paste it
# at the repository's top folder with the built tools on PATH. Each block runs in a
# fresh folder of its own, its /tmp/ paths moved inside that folder so that a block
# never meets another run's simulators, in a process group of its own under a time
# bound far above its expected few seconds. A block passes when every command in it
# succeeds and it leaves nothing of its own running.
#
#   manual_blocks_test.sh SOURCE_DIR TOOL_DIR...
set -uo pipefail

if (($# < 2)); then
  echo "usage: manual_blocks_test.sh SOURCE_DIR TOOL_DIR..." >&2
  exit 2
fi
source_dir=$1
shift
tool_path=$(IFS=:; echo "$*")
time_bound=120
for tool in tavo-station tavo-tv-sim tavo-tv-sims; do
  if ! PATH=$tool_path command -v "$tool" >/dev/null; then
    echo "manual_blocks_test.sh: no $tool in $tool_path" >&2
    exit 2
  fi
done

work=$(mktemp -d "/tmp/tavo-manual.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Each runnable block of a file as its own script, named FILE:LINE of its fence.
extract_blocks() {
  local file=$1 name=$2 index=$3
  awk -v out="$work/blocks" -v name="$name" -v place="$index" '
    /^```sh runnable$/ { inside = 1; count++; file = sprintf("%s/%02d-%03d", out, place, count); print name ":" NR > (file ".name"); next }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print > file }
  ' "$file"
}

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The processes of the process group that still run, one "PID (NAME)" a line, read from
# /proc (procps is not on every Debian machine). One that has ended but is not yet
# reaped by its new parent counts as ended.
group_members() {
  local stat text state group
  for stat in /proc/[0-9]*/stat; do
    { text=$(<"$stat"); } 2>/dev/null || continue
    read -r state _ group _ <<<"${text##*) }"
    if [[ $state != Z && $group == "$1" ]]; then
      echo "${text%%) *})"
    fi
  done
}

run_block() {
  local script=$1 name=$2 folder
  folder=$(mktemp -d "$work/run.XXXXXX")
  mkdir "$folder/tmp"
  ln -s "$source_dir/recipes" "$folder/recipes"
  sed "s|/tmp/|$folder/tmp/|g" "$script" >"$folder/block.sh"
  echo "=== $name"
  (
    cd "$folder" &&
      PATH="$tool_path:$PATH" XDG_DATA_HOME="$folder/data" \
        exec setsid timeout -k 10 "$time_bound" bash -eo pipefail -c "$(cat block.sh); wait"
  ) &
  local group=$!
  wait "$group"
  local status=$?
  if ((status == 124 || status == 137)); then
    fail "$name: not done within $time_bound s"
  elif ((status != 0)); then
    fail "$name: status $status"
  fi
  # A process the block stopped may still be on its way out (a launcher waiting for its
  # sets): it has 10 s to end before it counts as left running.
  local left tries
  for ((tries = 0; tries < 100; ++tries)); do
    left=$(group_members "$group")
    [[ -n $left ]] || break
    sleep 0.1
  done
  if [[ -n $left ]]; then
    fail "$name: left processes running: ${left//$'\n'/, }"
    kill -KILL -- "-$group" 2>/dev/null
  fi
}

mkdir "$work/blocks"
files=("$source_dir/README.md" "$source_dir"/docs/*.md)
for index in "${!files[@]}"; do
  extract_blocks "${files[$index]}" "${files[$index]#"$source_dir"/}" "$index"
done
blocks=("$work"/blocks/??-???)
if [[ ! -e ${blocks[0]} ]]; then
  echo "FAIL no runnable blocks found under $source_dir"
  exit 1
fi
for block in "${blocks[@]}"; do
  run_block "$block" "$(cat "$block.name")"
done
echo "${#blocks[@]} runnable blocks, $failures failed"
((failures == 0))
