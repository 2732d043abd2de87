#!/usr/bin/env bash
# Runs a GoogleTest program once for each of its test suites, so that a suite's fixture starts its X server
# and Wine server once for all of its cases, and a suite that fails leaves the others to run.
#   each_suite.sh PROGRAM
set -uo pipefail
program=$1
suites=$("$program" --gtest_list_tests | grep -v '^ ' | sed 's/\.$//') || exit 1
[ -n "$suites" ] || { echo "each_suite: $program lists no test"; exit 1; }
failed=()
for suite in $suites; do
  "$program" --gtest_filter="$suite.*" || failed+=("$suite")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "each_suite: failed suites: ${failed[*]}"
  exit 1
fi
