#!/bin/bash
# Chart lines per second on the GlusterFS test bed (tests/machines/testbed.sh) against a
# local disk, in one run: WORKERS chart workers (tests/machines/chart_worker, each
# loading the sample chart's accounts KT.3 for a year of its own into one database)
#   1. on the local disk (the build's temporary folder),
#   2. on one machine of the test bed, volume "db" (GlusterFS's database profile),
#   3. split over two machines, volume "db",
#   4. split over two machines, volume "plain" (the volume's defaults),
# each REPEATS times into a fresh database; the figures are the median and the minimum
# of the lines per second, and for every run the structural check of the file.
#
#   bench/machines_measure.sh [BUILD_DIR] [REPEATS] [WORKERS]   (build/default, 3, 4)
#
# Needs root, /dev/fuse, GlusterFS and nftables, as the tests of several machines do.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/default}" && pwd)
repeats=${2:-3}
workers=${3:-4}
worker=$build/tests/machines/chart_worker
vokdb=$build/tools/vokdb/vokdb
chart=$build/distribution/sample/files/KT.3
bed=$root/tests/machines/testbed.sh
for needed in "$worker" "$vokdb" "$chart"; do
  [ -e "$needed" ] || { echo "machines_measure: $needed is missing; build the default preset" >&2; exit 2; }
done
state=$(mktemp -d "${TMPDIR:-/tmp}/vok-machines-XXXXXX")
local_dir=$(mktemp -d "${TMPDIR:-/tmp}/vok-local-XXXXXX")
trap '"$bed" down "$state"; rm -rf "$state" "$local_dir"' EXIT
"$bed" up "$state" 2 || exit $?
lines=$(wc -l <"$chart")

# run_on WHERE FOLDER: the workers (on machines 1 and 2 alternately for WHERE=2, on
# machine 1 for 1, on this host for 0) into a fresh database in FOLDER; prints lines/s.
run_on() {
  local where=$1 folder=$2 start end i pids=()
  local prepare="rm -rf '$folder/VOKFB' '$folder/CHARTS' && mkdir -p '$folder/VOKFB' '$folder/CHARTS' && cp '$chart' '$folder/CHARTS/'"
  if ((where == 0)); then sh -c "$prepare"; else "$bed" run "$state" 1 sh -c "$prepare"; fi
  start=$(date +%s.%N)
  for i in $(seq "$workers"); do
    if ((where == 0)); then
      env -u VOK_LOCKS "$worker" "$folder" '\CHARTS' $((10 + i)) >/dev/null 2>&1 &
    else
      "$bed" run "$state" $((where == 2 ? 1 + i % 2 : 1)) env -u VOK_LOCKS "$worker" "$folder" '\CHARTS' \
        $((10 + i)) >/dev/null 2>&1 &
    fi
    pids+=($!)
  done
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  end=$(date +%s.%N)
  echo "$end $start $lines $workers $failed" | awk '{ printf "%.0f %d\n", $3 * $4 / ($1 - $2), $5 }'
}

# The check of the database the last run left (read on the brick for the test bed).
check() {
  "$vokdb" check "$1/VOKFB/VOKFB" >/dev/null 2>&1 && echo "check passed" || echo "check FAILED"
}

summary() {
  sort -n | awk '{ v[NR] = $1 } END { printf "median %d, min %d lines/s", v[int((NR + 1) / 2)], v[1] }'
}

measure() {
  local name=$1 where=$2 folder=$3 brick=$4 out r
  : >"$state/figures"
  for r in $(seq "$repeats"); do
    out=$(run_on "$where" "$folder")
    echo "${out% *}" >>"$state/figures"
    echo "  $name run $r: ${out% *} lines/s, ${out#* } workers failed, $(check "$brick")"
  done
  echo "$name: $(summary <"$state/figures")"
}

echo "$workers workers, $lines accounts each, $repeats runs of each"
measure "local disk" 0 "$local_dir" "$local_dir"
measure "GlusterFS db profile, 1 machine" 1 "$state/share/db/C" "$state/bricks/db/C"
measure "GlusterFS db profile, 2 machines" 2 "$state/share/db/C" "$state/bricks/db/C"
measure "GlusterFS defaults, 2 machines" 2 "$state/share/plain/C" "$state/bricks/plain/C"
