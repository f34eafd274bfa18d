#!/bin/sh
# A soak of the stress case with workstations killed from outside, outside CI: runs
# StressTest.WorkstationsKilledFromOutsideWhileTheOthersGoOn for the seeds FIRST..LAST
# (1..3000 unless given), JOBS at a time (4), and prints each failing seed with its
# findings; the exit status is 1 when any seed failed.
#
#   tests/database/outside_kill_soak.sh [BUILD_DIR [FIRST [LAST [JOBS]]]]
set -u
build=${1:-build/default}
first=${2:-1}
last=${3:-3000}
jobs=${4:-4}
test=$build/tests/database/database_stress_test
[ -x "$test" ] || { echo "no $test: build first" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
seq "$first" "$last" | xargs -P "$jobs" -I{} sh -c '
  if ! VOK_STRESS_SEED={} "$0" --gtest_filter="*KilledFromOutside*" >"$1/{}.log" 2>&1; then
    echo "seed {} failed:"; grep -E "garbled|Failure|check:|missing|worker" "$1/{}.log" | head -5
    touch "$1/failed"
  fi
  rm -f "$1/{}.log"' "$test" "$out"
runs=$((last - first + 1))
if [ -e "$out/failed" ]; then
  echo "$runs seeds: some failed"
  exit 1
fi
echo "$runs seeds: all passed"
