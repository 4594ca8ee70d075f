#!/usr/bin/env bash
# The demo: a factory station's session with the simulated TV, then the factory flow
# on a sample medium, as a readable transcript: what the station sent, what came
# back, what the TV did. Fails when any step does not end as expected.
#
#   demo.sh SIM STATION SESSION RECIPE WORKDIR
#
# SIM and STATION are the two tools, SESSION a station script (tavo-station run
# --help), RECIPE the white-balance calibration's recipe (recipes/line.json), WORKDIR a
# folder for the sample medium, the TV's output, the calibration's report and plot,
# and the transcript.
set -uo pipefail

if (($# != 5)); then
  echo "usage: demo.sh SIM STATION SESSION RECIPE WORKDIR" >&2
  exit 2
fi
sim=$1 station=$2 session=$3 recipe=$4 work=$5
for input in "$session" "$recipe"; do
  if [[ ! -r $input ]]; then
    echo "demo.sh: cannot read $input" >&2
    exit 2
  fi
done

mkdir -p "$work"
medium="$work/sample-medium"
tv_out="$work/tv-sim.out"
transcript="$work/transcript.txt"

sim_pid=""
stop_sim() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid"
    wait "$sim_pid"
  fi
}
failures=0
fail() {
  echo "   !! $*"
  failures=$((failures + 1))
}

# The TV's lines that came since the last call, shown as what the TV did.
tv_lines_shown=1
show_tv() {
  local total
  total=$(wc -l <"$tv_out")
  if ((total > tv_lines_shown)); then
    sed -n "$((tv_lines_shown + 1)),${total}p" "$tv_out" | sed 's/^/   TV: /'
    tv_lines_shown=$total
  fi
}

status_of() {
  case $1 in
    ok) echo 0 ;;
    refused) echo 1 ;;
    silence) echo 3 ;;
    unexpected) echo 5 ;;
    *) echo "unknown outcome $1" >&2; echo 255 ;;
  esac
}

# Runs one station command (options and subcommand in "$@") and checks its status.
unlocked=0
station_step() {
  local expected=$1 shown=$2
  shift 2
  echo "station> tavo-station $shown${expected:+   (expect $expected)}"
  local output status
  output=$("$station" --port "$port" --verbose "$@" 2>&1)
  status=$?
  sed 's/^/   /' <<<"$output"
  local want
  want=$(status_of "${expected:-ok}")
  if ((status != want)); then
    fail "status $status, expected $want (${expected:-ok})"
  elif [[ -n $expected ]]; then
    echo "   as expected: $expected"
  fi
  [[ $* == unlock && $status == 0 ]] && unlocked=1
  # Once unlocked, the console handles a ping only after the frames before it, so its
  # answer means every line the TV prints for them is out.
  if ((unlocked)); then
    "$station" --port "$port" ping >/dev/null 2>&1 || fail "the TV did not answer the ping that follows a step"
  fi
  show_tv
}

run_demo() {
  trap stop_sim EXIT
  echo "== The simulated TV"
  rm -rf "$medium"
  "$sim" --make-sample-medium "$medium" >/dev/null || exit 1
  "$sim" >"$tv_out" 2>&1 &
  sim_pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n '1s/^station port: //p' "$tv_out")
    [[ -n $port ]] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $port ]]; then
    echo "tavo-tv-sim did not start:"
    cat "$tv_out"
    exit 1
  fi
  echo "   tavo-tv-sim runs the factory console; station port $port"

  # The script's first comment block describes the file; the later ones title the
  # steps that follow them.
  in_header=1 in_title=0
  while IFS= read -r line || [[ -n $line ]]; do
    if [[ -z $line ]]; then
      in_header=0 in_title=0
      continue
    fi
    if [[ $line == \#* ]]; then
      if ((!in_header)); then
        ((in_title)) && echo "  ${line#\#}" || printf '\n==%s\n' "${line#\#}"
        in_title=1
      fi
      continue
    fi
    in_title=0
    expected=""
    if [[ $line =~ ^expect[[:space:]]+([a-z]+)[[:space:]]+(.*)$ ]]; then
      expected=${BASH_REMATCH[1]}
      line=${BASH_REMATCH[2]}
    fi
    read -r -a words <<<"$line"
    station_step "$expected" "$line" "${words[@]}"
  done <"$session"

  printf '\n== A station with the wrong key: the digest does not verify\n'
  wrong_key="$work/wrong.key"
  echo "0x00000000,0x00000000,0x00000000,0x00000000" >"$wrong_key"
  station_step refused "--key-file wrong.key challenge 7" --key-file "$wrong_key" challenge 7

  printf '\n== White balance calibrated with the meter in front of the TV\n'
  # The session left the backlight at its lowest, too dark for the meter's grey.
  station_step "" "backlight +49" backlight +49
  meter=$(sed -n '2s/^meter port: //p' "$tv_out")
  [[ -n $meter ]] || fail "tavo-tv-sim did not announce its meter"
  # The results go into a store of the demo's own, never the home folder's.
  echo "station> tavo-station calibrate $(basename "$recipe") --meter sim:$meter --report calibration.json --plot calibration.svg --db sqlite:results.db"
  "$station" --port "$port" calibrate "$recipe" --meter "sim:$meter" \
    --report "$work/calibration.json" --plot "$work/calibration.svg" --db "sqlite:$work/results.db" 2>&1 |
    sed 's/^/   /'
  calibrate_status=${PIPESTATUS[0]}
  ((calibrate_status == 0)) || fail "the calibration exited with status $calibrate_status"
  # The TV tells every word the calibration set; they stay in its output file.
  total=$(wc -l <"$tv_out")
  echo "   TV: $((total - tv_lines_shown)) lines of white-balance changes (in $tv_out)"
  tv_lines_shown=$total

  printf '\n== The calibrated words verified, nothing set\n'
  echo "station> tavo-station calibrate $(basename "$recipe") --verify --meter sim:$meter --report verification.json --db sqlite:results.db"
  "$station" --port "$port" calibrate "$recipe" --verify --meter "sim:$meter" \
    --report "$work/verification.json" --db "sqlite:$work/results.db" 2>&1 | sed 's/^/   /'
  verify_status=${PIPESTATUS[0]}
  ((verify_status == 0)) || fail "the verification exited with status $verify_status"
  # The TV tells each direct set it takes, changed or not; the verification sent none.
  tail -n "+$((tv_lines_shown + 1))" "$tv_out" | grep -q '^white balance of ' &&
    fail "the verification set white-balance words (in $tv_out)"

  printf '\n== SIGTERM stops the TV cleanly\n'
  kill -TERM "$sim_pid"
  wait "$sim_pid"
  sim_status=$?
  sim_pid=""
  show_tv
  ((sim_status == 0)) || fail "tavo-tv-sim exited with status $sim_status"

  printf '\n== The factory flow on the sample medium\n'
  "$sim" --factory-flow "$medium" 2>&1 | sed 's/^/   TV: /'
  flow_status=${PIPESTATUS[0]}
  ((flow_status == 0)) || fail "the factory flow exited with status $flow_status"

  echo
  if ((failures > 0)); then
    echo "demo: $failures step(s) did not end as expected (transcript: $transcript)"
    exit 1
  fi
  echo "demo: every step ended as expected (transcript: $transcript)"
}

# The terminal shows the library's colours; the transcript file keeps the text only.
run_demo 2>&1 | tee "$transcript.raw"
status=${PIPESTATUS[0]}
sed -E $'s/\e\\[[0-9;]*m//g' "$transcript.raw" >"$transcript" && rm -f "$transcript.raw"
if grep -q $'\e' "$transcript"; then
  echo "demo: the transcript $transcript holds terminal control codes" >&2
  exit 1
fi
exit "$status"
