#!/usr/bin/env bash
# Shows under Wine's own socket trace that every readiness probe asks for no SYN retransmissions
# (SIO_TCP_INITIAL_RTO, _WSAIOW(IOC_VENDOR, 17), with its 4-byte parameters) on its socket before it connects,
# while the probe tests, on an open and on a closed port, still pass.
#   check_probe_trace.sh WINE_RUN CORE_TESTS
set -euo pipefail
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
status=0
WINEDEBUG=+winsock "$1" "$2" --gtest_filter='PortOpen.*' >"$trace" 2>&1 || status=$?
grep -E '^\[ +(OK|FAILED) +\]' "$trace" || true
awk '
  /trace:winsock:WSASocketW created / { socket = $NF; fresh[socket] = 1; told[socket] = 0 }
  /trace:winsock:WSAIoctl socket .*_WSAIOW\(IOC_VENDOR, 17\), .*in_size 0x4,/ {
    socket = $3; sub(",", "", socket); if (fresh[socket]) told[socket] = 1
  }
  /trace:winsock:connect socket / {
    socket = $3; sub(",", "", socket); probes++
    if (!told[socket]) { print "a probe connected without the option: socket " socket; bad++ }
    else print "probe on socket " socket ": option set before connect"
  }
  /trace:winsock:closesocket / { fresh[$NF] = 0; told[$NF] = 0 }
  END {
    if (probes < 2) { print "expected probes on an open and a closed port, saw " probes + 0; bad++ }
    exit bad > 0
  }
' "$trace" || status=1
exit $status
