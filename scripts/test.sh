#!/usr/bin/env bash
# Runs the tests of one preset, then says why each skipped test was skipped:
# ctest only names them. Usage: scripts/test.sh PRESET [ctest options ...]
set -uo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
ctest --preset "$preset" "$@"
status=$?
log=build/$preset/Testing/Temporary/LastTest.log
# A skipped GoogleTest test prints "file:line: Skipped" and then its reason;
# a skipped script prints "skipped: reason" before it exits with 77.
[ -f "$log" ] && awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); next }
  after_skip { reasons[name] = $0; after_skip = 0; next }
  /: Skipped$/ { after_skip = 1; next }
  /^skipped: / { reasons[name] = substr($0, 10); next }
  END {
    n = 0
    for (t in reasons) sorted[++n] = t
    if (n == 0) exit
    for (i = 2; i <= n; i++) for (j = i; j > 1 && sorted[j-1] > sorted[j]; j--) {
      tmp = sorted[j]; sorted[j] = sorted[j-1]; sorted[j-1] = tmp
    }
    print "Why they were skipped:"
    for (i = 1; i <= n; i++) printf "\t%s: %s\n", sorted[i], reasons[sorted[i]]
  }' "$log"
exit $status
