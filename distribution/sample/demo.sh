#!/bin/sh
# Runs install in this terminal on the sample distribution, with drive A the
# installation diskettes and drive C a fresh directory under the system's temporary
# directory, then tells how to run the viewer and the update over the result, or, when
# install ended with another status than 0, that the installation was aborted (and the
# fresh directory is removed again).
#
#   demo.sh INSTALL UPDATE VOKDB INSTALL_SET UPDATE_SET
set -eu
install=$1 update=$2 vokdb=$3 install_set=$4 update_set=$5

# The diskettes of a set in the notation of VOK_DRIVES: DISK1|DISK2|...
diskettes() {
  set_dir=$1 n=1 list=""
  while [ -d "$set_dir/DISK$n" ]; do
    list="$list${list:+|}$set_dir/DISK$n"
    n=$((n + 1))
  done
  [ -n "$list" ] || { echo "demo: no diskettes under $set_dir" >&2; exit 1; }
  printf '%s' "$list"
}
count() { printf '%s\n' "$1" | tr '|' '\n' | wc -l | tr -d ' '; }

install_disks=$(diskettes "$install_set")
update_disks=$(diskettes "$update_set")
root=$(mktemp -d "${TMPDIR:-/tmp}/vok-demo-XXXXXX")
# The demo's folder stays only for an installation to go on from; a demo that ends
# otherwise (aborted, Ctrl-C, a signal) removes it.
keep=""
trap '[ -n "$keep" ] || rm -rf "$root"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
c=$root/C
mkdir "$c"

echo "Demo: drive A holds the $(count "$install_disks") sample diskettes, drive C is $c."
echo "When install asks for the next diskette, press Ctrl-\\ to put it into drive A, then Enter"
echo "(Ctrl-] goes back one diskette)."
echo "Press Enter to start."
read -r _ || true
status=0
(cd "$c" && VOK_DRIVES="A=$install_disks;C=$c" "$install") || status=$?

if [ "$status" -ne 0 ]; then
  case $status in
    10) why="the dialog was left (Esc, F10 or F1 twice)" ;;
    11) why="the existing installation was kept" ;;
    12) why="a file could not be copied and the copy was given up" ;;
    13) why="there is not enough free space on drive C" ;;
    18) why="the database could not be set up" ;;
    19) why="the decompression or the printer set-up failed" ;;
    *) why="see the table of exit statuses in docs/installing.md" ;;
  esac
  echo
  echo "The installation was aborted (install ended with status $status: $why)."
  echo "Nothing more to try there: $root is removed; run the demo again to start afresh."
  exit 0
fi
keep=1

cat <<MORE

The installation is in $c/VOKFB. To go on from there:

  The installed package, started by its batch file VOKFB.BAT (the distributor
  text, the accounting program, the text again; each text closes with a key):
    VOK_DRIVES='C=$c' $(dirname "$install")/vok-run 'C:\VOKFB'

  The distributor text, shown by the installed viewer:
    cd $c/VOKFB && VOK_DRIVES='C=$c' ./VERTRIEB.EXE

  The update from the sample update set ($(count "$update_disks") diskettes):
    cd $c && VOK_DRIVES='A=$update_disks;C=$c' $update

  The database and its records:
    $vokdb check $c/VOKFB/VOKFB
    $vokdb dump $c/VOKFB/VOKFB
MORE
