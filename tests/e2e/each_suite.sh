#!/usr/bin/env bash
# Runs a GoogleTest program once for each of its test suites, so that a suite's fixture starts its X server
# and Wine server once for all of its cases, and a suite that fails leaves the others to run. The suites run
# in four lanes side by side, each lane with a Wine prefix of its own (a copy of WINEPREFIX): a suite's fixture
# ends and starts the Wine server of its prefix, which must not touch another lane's.
# A suite that outlives its time is shown as it stands (its output so far and its processes) and ended, with
# everything it started, so that one that hangs fails on its own and leaves the others their time.
#   each_suite.sh PROGRAM
set -uo pipefail
program=$1
lanes=4
# The longest suite takes about 3 minutes on a machine that also runs the Linux tests.
suite_limit=600
# The suites are the lines of the listing that end with a dot and are not indented.
mapfile -t suites < <("$program" --gtest_list_tests | grep -E '^[^ ].*\.$' | sed 's/\.$//')
[ ${#suites[@]} -gt 0 ] || { echo "each_suite: $program lists no test"; exit 1; }
work=$(mktemp -d /tmp/lumenfold-suites.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each lane's prefix, copied before any suite runs (a running Wine server writes into its prefix).
prefixes=("${WINEPREFIX:-}")
for ((lane = 1; lane < lanes; ++lane)); do
  prefixes+=("")
  if [ -n "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
    WINEPREFIX=$WINEPREFIX wineserver -w 2>/dev/null
    prefixes[$lane]="$work/prefix-$lane"
    cp -a "$WINEPREFIX" "${prefixes[$lane]}"
  fi
done

# Runs one suite in a session of its own, which everything it starts but Wine's server belongs to; its exit
# status, or 124 when it outlived suite_limit and was ended.
#   run_suite PREFIX FILTER LOG
run_suite() {
  local prefix=$1 filter=$2 log=$3
  # A background job of this shell leads no process group, so setsid makes the session without a fork: the
  # program's pid is the session's.
  WINEPREFIX=$prefix setsid "$program" --gtest_filter="$filter" >"$log" 2>&1 &
  local pid=$! started=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS - started >= suite_limit)); then
      {
        echo "each_suite: $filter still runs after $suite_limit s; its processes:"
        ps -o pid,ppid,stat,wchan:24,etimes,args -s "$pid"
      } >>"$log" 2>&1
      kill -KILL -- "-$pid" 2>/dev/null
      [ -z "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null
      wait "$pid"
      return 124
    fi
    sleep 1
  done
  wait "$pid"
}

# Runs the next suite that no lane has taken yet (mkdir takes it, atomically), in the lane's prefix, until none
# is left, so that a lane that drew short suites takes more of them; notes each failed suite. The listing
# puts the longest suites first.
run_lane() {
  local first=$1 prefix=${prefixes[$1]}
  for ((i = 0; i < ${#suites[@]}; ++i)); do
    mkdir "$work/taken-$i" 2>/dev/null || continue
    local suite=${suites[$i]}
    run_suite "$prefix" "$suite.*" "$work/suite-$i.log" || echo "$suite" >>"$work/failed-$first"
  done
  [ -z "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
}

pids=()
for ((lane = 0; lane < lanes; ++lane)); do
  run_lane "$lane" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for ((i = 0; i < ${#suites[@]}; ++i)); do cat "$work/suite-$i.log"; done
failed=$(cat "$work"/failed-* 2>/dev/null)
if [ -n "$failed" ]; then
  echo "each_suite: failed suites:" $failed
  exit 1
fi
