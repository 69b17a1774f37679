#!/usr/bin/env bash
# The test times ctest orders a run by: the longest tests start first, so
# that the cores stay busy to the end of the run instead of waiting on a
# long test started last. ctest keeps them per build folder
# (Testing/Temporary/CTestCostData.txt); a fresh folder takes the ones kept
# here.
#   scripts/test-costs.sh seed BUILD NAME   BUILD takes scripts/test-costs/NAME.txt
#                                           where it has no times of its own
#   scripts/test-costs.sh save BUILD NAME   keeps BUILD's times (after a whole
#                                           test run) as scripts/test-costs/NAME.txt
# A test missing from the file (a new one) only starts among the last.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 3 ] || { echo "usage: $0 seed|save BUILD NAME" >&2; exit 2; }
action=$1 data=$2/Testing/Temporary/CTestCostData.txt kept=scripts/test-costs/$3.txt
case $action in
  seed)
    if [ ! -f "$data" ] && [ -f "$kept" ]; then
      mkdir -p "$(dirname "$data")"
      cp "$kept" "$data"
    fi ;;
  save)
    [ -f "$data" ] || { echo "$data: no test times (run the tests first)" >&2; exit 1; }
    # Name, runs and average seconds; the list of failed tests after "---" is
    # left out. Rounded to a tenth: only the order matters.
    awk '$0 == "---" { exit } NF == 3 { printf "%s 1 %.1f\n", $1, $3 }' "$data" | sort -k3,3nr -k1,1 > "$kept"
    echo "$kept: $(wc -l < "$kept") tests" ;;
  *) echo "usage: $0 seed|save BUILD NAME" >&2; exit 2 ;;
esac
