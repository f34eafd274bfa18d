#!/usr/bin/env bash
# The terminal display in a real terminal: the demo program runs in a tmux pane;
# keys typed there arrive as PC keys, the screen shows code page 437 glyphs, a small
# terminal gets a message, the swap keys change the diskette forward (cycling) and
# back, the terminal's title names the diskette, and after the end the last screen
# stays in the terminal.
set -euo pipefail
demo=$(realpath "$1")
work=$(mktemp -d)
server=vokplat$$
tmux_() { tmux -L "$server" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/c" "$work/d1" "$work/d2"

fail() {
  echo "FAIL: $1"
  echo "--- pane:"
  tmux_ capture-pane -p -t demo || true
  exit 1
}
pane() { tmux_ capture-pane -p -t demo; }
title() { tmux_ display-message -p -t demo '#{pane_title}'; }
# Waits up to 10 seconds until what the command $1 prints holds the text $2.
wait_until() {
  for _ in $(seq 100); do
    if "$1" | grep -qF -- "$2"; then return 0; fi
    sleep 0.1
  done
  return 1
}
wait_for() { wait_until pane "$1" || fail "never saw \"$1\""; }
wait_title() { wait_until title "$1" || fail "the title never said \"$1\" (it says \"$(title)\")"; }

tmux_ new-session -d -s demo -x 80 -y 26 \
  "VOK_DRIVES='C=$work/c;A=$work/d1|$work/d2' $demo; echo EXIT=\$? >$work/exit; sleep 60"
wait_for " Bitte Taste drücken"
wait_for "║äöü║"
wait_for "Diskette 1/2 (d1) in A:"
wait_title "Diskette 1/2 (d1) in A:"

tmux_ send-keys -t demo F1 Up ä M-x C-a Enter BSpace S-F1 C-Left
for key in "key 0,59" "key 0,72" "key 132,40" "key 0,45" "key 1,30" "key 13,28" "key 8,14" \
  "key 0,84" "key 0,115"; do
  wait_for "$key"
done

tmux_ send-keys -t demo 'C-\'
wait_for "Diskette 2/2 (d2) in A:"
wait_title "Diskette 2/2 (d2) in A:"
tmux_ send-keys -t demo 'C-\'
wait_for "Diskette 1/2 (d1) in A:"  # after the last comes the first
tmux_ send-keys -t demo 'C-]'
wait_for "Diskette 2/2 (d2) in A:"  # back from the first is the last

tmux_ resize-window -t demo -x 60 -y 20
wait_for "Das Terminal ist zu klein"
tmux_ resize-window -t demo -x 80 -y 26
wait_for " Bitte Taste drücken"

tmux_ send-keys -t demo Escape
for _ in $(seq 100); do [[ -s $work/exit ]] && break; sleep 0.1; done
[[ $(cat "$work/exit" 2>/dev/null) == EXIT=0 ]] || fail "exit status: $(cat "$work/exit" 2>/dev/null)"
pane | grep -qF "key 27,1" || fail "the last screen was not printed"
pane | grep -qF "╚═══╝" || fail "the last screen lacks the box"
echo "terminal display: ok"
