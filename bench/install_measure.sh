#!/bin/sh
# Measures a real `install` of the bench build, in one run:
#   1. system calls per chart line: install with the sample chart SKR03 and its balance
#      structure, and the same install without a chart, both under `strace -c -f` with
#      the default lock service (VOK_LOCKS unset: the lock file beside the database); the
#      difference of the two, divided by the lines of the five chart data files;
#   2. copying against cp: install (no chart) of a distribution of five 40 MB files of
#      random bytes on one diskette, against `cp` of the same diskette's files, warm
#      cache, alternating, each into a fresh folder.
# Each is repeated; the figures printed are the minimum and the median.
#
#   bench/install_measure.sh [BUILD_DIR] [REPEATS] [calls]   (default build/bench, 5;
#                                                     calls: the system calls only)
set -eu
build=$(cd "${1:-build/bench}" && pwd)
repeats=${2:-5}
only=${3:-}
install=$build/installer/vok-install
vokdist=$build/tools/vokdist/vokdist
files=$build/distribution/sample/files
for needed in "$install" "$vokdist" "$files/KT.3"; do
  [ -e "$needed" ] || { echo "install_measure: $needed is missing; build the bench preset" >&2; exit 2; }
done
command -v strace >/dev/null || { echo "install_measure: strace is missing" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-measure-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The user's own lock file, in a runtime folder of its own: no other program of the
# user shares it while this runs.
mkdir "$work/run"

# min and median of the numbers on standard input, one per line.
min_median() {
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                     printf "min %.3f, median %.3f", v[1], m }'
}

now() { date +%s%N; }

# install over diskette $1 into the empty folder $2 as drive C, keys $3; further words
# run before the program (strace).
run_install() {
  disk=$1 c=$2 keys=$3
  shift 3
  printf '%s' "$keys" >"$work/keys"
  (cd "$c" && env -u VOK_LOCKS XDG_RUNTIME_DIR="$work/run" VOK_KEYS="$work/keys" \
    VOK_DRIVES="A=$disk;C=$c" "$@" "$install") \
    >"$work/output" 2>&1 || { cat "$work/output" >&2; exit 1; }
  [ -s "$c/VOKFB/VOKFB" ] || { echo "install_measure: no database in $c" >&2; exit 1; }
}

# ---- System calls per chart line --------------------------------------------------------
chart_files="$files/KT.3 $files/BI.3 $files/VB.3 $files/UP.3 $files/ST.3"
# shellcheck disable=SC2086
"$vokdist" build --disk 100000000 --out "$work/charts" --first "$files/INSTALL.BLD" \
  --every "$files/VOKFM" "$files/VOKFB.VER" "$files/VERTRIEB" "$files/VOKFM" $chart_files \
  >/dev/null
# shellcheck disable=SC2086
lines=$(cat $chart_files | tr -cd '\n' | wc -c)
with_chart='<Enter>J<Enter>J<Enter><Enter>92<Enter>N<Enter>'
without='<Enter>N<Enter>92<Enter>N<Enter>'

: >"$work/per-call"
i=0
while [ "$i" -lt "$repeats" ]; do
  rm -rf "$work/c-chart" "$work/c-none" && mkdir "$work/c-chart" "$work/c-none"
  run_install "$work/charts/DISK1" "$work/c-chart" "$with_chart" strace -c -f -o "$work/with"
  run_install "$work/charts/DISK1" "$work/c-none" "$without" strace -c -f -o "$work/without"
  # strace -c columns: % time, seconds, usecs/call, calls, [errors,] syscall
  awk -v lines="$lines" '
    FNR == 1 { file++ }
    /^ *[0-9]/ && $NF != "total" { count[file, $NF] = $4; names[$NF] = 1 }
    /^ *[0-9]/ && $NF == "total" { total[file] = $4 }
    END {
      printf "%.1f\n", (total[1] - total[2]) / lines > "/dev/stderr"
      for (s in names) { d = (count[1, s] - count[2, s]) / lines; if (d >= 0.05) printf "%s %.1f\n", s, d }
    }' "$work/with" "$work/without" 2>>"$work/per-line" >>"$work/per-call"
  i=$((i + 1))
done
echo "chart lines stored: $lines (SKR03 with its balance structure)"
echo "system calls per chart line: $(min_median <"$work/per-line")"
echo "  by call (median over the runs):"
sort -k1,1 -k2,2g "$work/per-call" | awk '
  { v[$1] = v[$1] " " $2; n[$1]++ }
  END { for (s in v) { split(substr(v[s], 2), a, " "); printf "    %-12s %s\n", s, a[int((n[s] + 1) / 2)] } }' |
  sort -k2,2gr

[ "$only" = calls ] && exit 0

# ---- Copying against cp -----------------------------------------------------------------
mkdir -p "$work/big"
for name in PART1.DAT PART2.DAT PART3.DAT PART4.DAT PART5.DAT; do
  head -c 41943040 /dev/urandom >"$work/big/$name"
done
"$vokdist" build --disk 300000000 --out "$work/copy" --first "$files/INSTALL.BLD" \
  --every "$files/VOKFM" "$files/VOKFM" "$work"/big/PART*.DAT >/dev/null
rm -rf "$work/big"
disk=$work/copy/DISK1
: >"$work/ratios"
# One untimed run of each warms the cache.
mkdir "$work/c-copy"
run_install "$disk" "$work/c-copy" "$without"
rm -rf "$work/cp" && mkdir "$work/cp" && cp "$disk"/* "$work/cp"
i=0
while [ "$i" -lt "$repeats" ]; do
  rm -rf "$work/cp" && mkdir "$work/cp"
  sync
  t0=$(now)
  cp "$disk"/* "$work/cp"
  t1=$(now)
  rm -rf "$work/c-copy" && mkdir -p "$work/c-copy"
  sync
  t2=$(now)
  run_install "$disk" "$work/c-copy" "$without"
  t3=$(now)
  [ -s "$work/c-copy/VOKFB/PART5.DAT" ] || { echo "install_measure: the copy failed" >&2; exit 1; }
  echo "$t0 $t1 $t2 $t3" | awk '{ printf "%.4f\n", ($2 - $1) / ($4 - $3) }' >>"$work/ratios"
  i=$((i + 1))
done
size=$(du -sm "$disk" | cut -f1)
echo "copying $size MB, cp's time / install's time: $(min_median <"$work/ratios")"
