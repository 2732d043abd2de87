#!/usr/bin/env bash
# Runs a GoogleTest program once for each of its test suites, so that a suite's fixture starts its X server
# and Wine server once for all of its cases, and a suite that fails leaves the others to run. The suites run
# in four lanes side by side. Each suite runs in a Wine prefix of its own, a fresh copy of WINEPREFIX: a
# suite's fixture ends and starts the Wine server of its prefix, which must not touch another's, and what a
# suite changes in its machine's registry (a desktop size, a DPI, a handler) must not reach a later suite,
# whether or not the Wine server, ended at the suite's end, saved the suite's own clean-up.
# A suite that outlives its time is shown as it stands (its output so far and its processes) and ended, with
# everything it started, so that one that hangs fails on its own and leaves the others their time.
#   each_suite.sh PROGRAM
set -uo pipefail
program=$1
lanes=4
# The longest suite takes about 3 minutes on a machine that also runs the Linux tests.
suite_limit=600
[ -n "${WINEPREFIX:-}" ] || { echo "each_suite: WINEPREFIX names no Wine prefix"; exit 1; }
# The suites are the lines of the listing that end with a dot and are not indented.
mapfile -t suites < <("$program" --gtest_list_tests | grep -E '^[^ ].*\.$' | sed 's/\.$//')
[ ${#suites[@]} -gt 0 ] || { echo "each_suite: $program lists no test"; exit 1; }
work=$(mktemp -d /tmp/lumenfold-suites.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The prefix is copied while no Wine server writes into it, and none runs in it after: the suites run in
# their copies.
WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
WINEPREFIX=$WINEPREFIX timeout 60 wineserver -w 2>/dev/null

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
      WINEPREFIX=$prefix wineserver -k 2>/dev/null
      wait "$pid"
      return 124
    fi
    sleep 1
  done
  wait "$pid"
}

# Runs the next suite that no lane has taken yet (mkdir takes it, atomically), in a copy of the prefix made
# for it, until none is left, so that a lane that drew short suites takes more of them; notes each failed
# suite. The listing puts the longest suites first.
run_lane() {
  local lane=$1
  for ((i = 0; i < ${#suites[@]}; ++i)); do
    mkdir "$work/taken-$i" 2>/dev/null || continue
    local suite=${suites[$i]} prefix=$work/prefix-$i
    cp -a "$WINEPREFIX" "$prefix"
    run_suite "$prefix" "$suite.*" "$work/suite-$i.log" || echo "$suite" >>"$work/failed-$lane"
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    WINEPREFIX=$prefix timeout 60 wineserver -w 2>/dev/null
    rm -rf "$prefix"
  done
}

pids=()
for ((lane = 0; lane < lanes; ++lane)); do
  run_lane "$lane" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
# The logs of the suites that passed come first and those of the failed ones last, so that a view of the
# output's end, which is all a long run may leave to read, shows what failed.
failed=$(cat "$work"/failed-* 2>/dev/null)
for ((i = 0; i < ${#suites[@]}; ++i)); do
  grep -qxF "${suites[$i]}" <<<"$failed" || cat "$work/suite-$i.log"
done
for ((i = 0; i < ${#suites[@]}; ++i)); do
  grep -qxF "${suites[$i]}" <<<"$failed" && cat "$work/suite-$i.log"
done
if [ -n "$failed" ]; then
  # And, once more at the very end, each failure's own lines, a few of each: a view of the end holds a few
  # dozen lines.
  for ((i = 0; i < ${#suites[@]}; ++i)); do
    grep -qxF "${suites[$i]}" <<<"$failed" || continue
    echo "each_suite: what failed in ${suites[$i]}:"
    awk '/: Failure$/ || /^each_suite: / { shown = 1; lines = 0 }
         /^\[ / || /^--- / { shown = 0 }
         shown && lines++ < 14' "$work/suite-$i.log" | head -40
  done
  echo "each_suite: failed suites:" $failed
  exit 1
fi
