#!/usr/bin/env bash
# The test times ctest orders a run by: the longest tests start first, so
# that the cores stay busy to the end of the run instead of waiting on a
# long test started last. ctest keeps them per build folder
# (Testing/Temporary/CTestCostData.txt); a fresh folder takes the ones kept
# here.
#   scripts/test-costs.sh seed BUILD NAME   BUILD takes scripts/test-costs/NAME.txt
#                                           where it has no times of its own
#   scripts/test-costs.sh save BUILD NAME   keeps the times of BUILD's last
#                                           test run as scripts/test-costs/NAME.txt
#                                           (a test that run left out keeps its
#                                           kept time) and prints their sums
# A test missing from the file (a new one) only starts among the last.
# ctest's own file is no record of a run: it keeps each test's mean over
# the runs it has seen, the seeded time counting as one, so after a first
# run each time there is halfway between the kept one and the run's. The
# times are taken from the run's log (Testing/Temporary/LastTest.log).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 3 ] || { echo "usage: $0 seed|save BUILD NAME" >&2; exit 2; }
action=$1 data=$2/Testing/Temporary/CTestCostData.txt log=$2/Testing/Temporary/LastTest.log
kept=scripts/test-costs/$3.txt
case $action in
  seed)
    if [ ! -f "$data" ] && [ -f "$kept" ]; then
      mkdir -p "$(dirname "$data")"
      cp "$kept" "$data"
    fi ;;
  save)
    [ -f "$log" ] || { echo "$log: no test run (run the tests first)" >&2; exit 1; }
    [ -f "$kept" ] || : > "$kept"
    # A test's time is the "Test time" line after its output. Name, one run
    # and seconds, rounded to a tenth: only the order matters.
    # A test ctest no longer knows (its own file lists every test it has)
    # is dropped.
    [ -f "$data" ] || data=/dev/null
    awk -v kept="$kept" -v data="$data" '
      FILENAME == data { if ($0 == "---") skip = 1; else if (!skip) known[$1] = 1; next }
      FILENAME == kept { if (data == "/dev/null" || $1 in known) old[$1] = $3; next }
      /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
      /^<end of output>$/ { ended = 1; next }
      ended && /^Test time = / { run[name] = $4; ended = 0; next }
      { ended = 0 }
      END {
        for (t in run) { printf "%s 1 %.1f\n", t, run[t]; now += run[t]; if (t in old) before += old[t] }
        for (t in old) if (!(t in run)) printf "%s 1 %.1f\n", t, old[t]
        printf "%d tests run: %.0f s summed, %.0f s kept for them before\n", length(run), now, before > "/dev/stderr"
      }' "$data" "$kept" "$log" | sort -k3,3nr -k1,1 > "$kept.new"
    mv "$kept.new" "$kept"
    echo "$kept: $(wc -l < "$kept") tests" ;;
  *) echo "usage: $0 seed|save BUILD NAME" >&2; exit 2 ;;
esac
