#!/usr/bin/env bash
# Start-up from the environment: the default drives, the start directory taken from
# the host's current directory, and the exit statuses of the stand-in itself.
set -euo pipefail
demo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

# Without a terminal and without a key script.
status=0
"$demo" </dev/null >"$work/out" 2>"$work/err" || status=$?
[[ $status == 4 ]] || fail "no terminal: exit status $status"
grep -q "VOK_KEYS" "$work/err" || fail "no terminal: message lacks the remedy"

# Run from a distribution directory: drive A is that directory, drive C is created
# for the run (else it ends with 6) and, left empty, removed with the folders made for it.
mkdir -p "$work/dist" "$work/home"
touch "$work/dist/Install.vfb"
printf '<Esc>' >"$work/keys"
(cd "$work/dist" && env -u VOK_DRIVES -u XDG_DATA_HOME HOME="$work/home" VOK_KEYS="$work/keys" \
  VOK_SCREEN_LOG="$work/log1" "$demo") || fail "distribution run: exit status $?"
grep -qF "start A:\\" "$work/log1" || fail "distribution run does not start on A:\\"
[[ ! -e $work/home/.local ]] || fail "the empty drive C made for the run stays"

# Run from inside drive C.
mkdir -p "$work/home/.local/share/vok/C/Vokfb"
(cd "$work/home/.local/share/vok/C/Vokfb" && env -u VOK_DRIVES -u XDG_DATA_HOME HOME="$work/home" \
  VOK_KEYS="$work/keys" VOK_SCREEN_LOG="$work/log2" "$demo") || fail "drive C run: exit status $?"
grep -qF "start C:\\VOKFB" "$work/log2" || fail "drive C run does not start in C:\\VOKFB"
[[ -d $work/home/.local/share/vok/C/Vokfb ]] || fail "a drive C that was there is removed"

# A key script that runs out, and a malformed setting.
printf 'x' >"$work/keys"
status=0
VOK_DRIVES="C=$work" VOK_KEYS="$work/keys" "$demo" || status=$?
[[ $status == 3 ]] || fail "exhausted key script: exit status $status"
status=0
VOK_DRIVES="C=$work/missing" VOK_KEYS="$work/keys" "$demo" 2>/dev/null || status=$?
[[ $status == 6 ]] || fail "bad VOK_DRIVES: exit status $status"
echo "start-up: ok"
