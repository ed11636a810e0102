#!/usr/bin/env bash
# Runs one example program on the simulated box in a private directory and
# checks its exit status, its output and, optionally, the CSV file it wrote.
#
#   run_example.sh [--bitstreams DIR] --box FILE [--expect REGEX]...
#                  [--csv NAME ROWS TRIGGER_ROW] [--second-run-without REGEX]
#                  -- PROGRAM [ARGS]...
#
# --bitstreams: copied into the data directory; without it the data directory
#        starts empty and the library finds the bitstreams by itself.
# --expect: an extended regular expression that some output line must match.
# --csv: NAME must hold a header and ROWS rows; row TRIGGER_ROW (1-based) is
#        the trigger sample: time 0 and input 0 crossing 0 V upward there;
#        input 1 (0.75 V dc on the examples' box) must read 0.70-0.80 V.
# --second-run-without: runs the program again on the state the first run
#        left (calibration, EEPROM image); no line may then match REGEX.
# The data directory (TARVENIX_DIR), the simulated box's EEPROM image
# (XDG_STATE_HOME) and the working directory are temporary, so the user's
# state is never touched.
set -euo pipefail

bitstreams= box= csv= csv_rows= csv_trigger= second_without=
expects=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bitstreams) bitstreams=$2; shift 2 ;;
    --box) box=$2; shift 2 ;;
    --expect) expects+=("$2"); shift 2 ;;
    --csv) csv=$2; csv_rows=$3; csv_trigger=$4; shift 4 ;;
    --second-run-without) second_without=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run_example.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -ge 1 ] || { echo "run_example.sh: no program" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/state" "$tmp/config" "$tmp/work"
if [ -n "$bitstreams" ]; then cp "$bitstreams"/*.LCB "$tmp/data/"; fi

# the box's EEPROM image lives in the temporary state directory, so that a
# second run sees what the first one stored in the box
{ cat "$box"; echo "eeprom.image = $tmp/state/eeprom.bin"; } >"$tmp/box"
export TARVENIX_BACKEND=sim TARVENIX_SIM_BOX="$tmp/box" TARVENIX_DIR="$tmp/data/"
export XDG_STATE_HOME="$tmp/state" XDG_CONFIG_HOME="$tmp/config" TARVENIX_ANSWER=no
unset TARVENIX_TRACE TARVENIX_SIM_REALTIME

status=0
(cd "$tmp/work" && "$@") >"$tmp/out" 2>&1 || status=$?
cat "$tmp/out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: $1 exited with $status" >&2
  exit 1
fi
for re in "${expects[@]}"; do
  if ! grep -Eq -- "$re" "$tmp/out"; then
    echo "FAIL: no output line matches: $re" >&2
    exit 1
  fi
done
if [ -n "$csv" ]; then
  f="$tmp/work/$csv"
  [ -f "$f" ] || { echo "FAIL: $csv not written" >&2; exit 1; }
  awk -F, -v rows="$csv_rows" -v trig="$csv_trigger" '
    NR == 1 { if ($0 != "time0_s,input0_V,time1_s,input1_V") { print "FAIL: header " $0; bad = 1 } next }
    NF != 4 { print "FAIL: line " NR " has " NF " fields"; bad = 1 }
    $4 < 0.70 || $4 > 0.80 { print "FAIL: input 1 reads " $4 " at line " NR; bad = 1 }
    NR - 1 == trig - 1 { before = $2 }
    NR - 1 == trig {
      if ($1 + 0 != 0) { print "FAIL: trigger row time " $1; bad = 1 }
      if (!(before < 0.02 && $2 > -0.02)) { print "FAIL: no rising edge at the trigger: " before " then " $2; bad = 1 }
    }
    { n = NR - 1 }
    END {
      if (n != rows) { print "FAIL: " n " rows, expected " rows; bad = 1 }
      exit bad
    }' "$f" >&2 || exit 1
  echo "$csv: $csv_rows rows, rising edge at row $csv_trigger"
fi
if [ -n "$second_without" ]; then
  status=0
  (cd "$tmp/work" && "$@") >"$tmp/out2" 2>&1 || status=$?
  echo "--- second run"
  cat "$tmp/out2"
  if [ "$status" -ne 0 ]; then
    echo "FAIL: second run of $1 exited with $status" >&2
    exit 1
  fi
  if grep -Eq -- "$second_without" "$tmp/out2"; then
    echo "FAIL: second run printed: $second_without" >&2
    exit 1
  fi
fi
