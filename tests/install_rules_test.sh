#!/bin/sh
# The kit as `cmake --install` puts it on a Linux system: installed into a DESTDIR, the
# programs under the kit's own names with a manual page each, the sample distribution
# under share/; the installed vok-install installs the installed sample unattended,
# and the start command it prints runs the installed package. With dpkg-deb, the
# Debian package holds the same files.
#
#   install_rules_test.sh BUILD_DIR CMAKE CPACK
set -eu
build=$1 cmake=$2 cpack=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/vok-install-rules-XXXXXX")
trap 'chmod -R u+w "$root" 2>/dev/null; rm -rf "$root"' EXIT
fail() { echo "install_rules: $*" >&2; exit 1; }

DESTDIR=$root/dest "$cmake" --install "$build" --prefix /usr >"$root/install.out" 2>&1 ||
  fail "cmake --install failed: $(cat "$root/install.out")"
bin=$root/dest/usr/bin share=$root/dest/usr/share
for program in vok-install vok-update vok-run vertrieb maskc vokmsg vokdist vokdb vokpack; do
  [ -x "$bin/$program" ] || fail "$program is not installed in bin"
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 1" "$share/man/man1/$program.1" ||
    fail "$program has no manual page"
  grep -q "^$program \\\\- " "$share/man/man1/$program.1" || fail "$program's page has no NAME"
done
for system in install update; do
  [ ! -e "$bin/$system" ] || fail "$system would shadow the system's program"
done

# The installed sample, installed unattended by the installed program from the
# read-only folders a package leaves under /usr/share.
chmod -R a-w "$share/vok"
set -- "$share"/vok/sample/install/DISK*
[ -e "$1/INSTALL.VFB" ] || fail "the sample's diskettes are not under share/vok/sample/install"
drives=""
for disk in "$@"; do drives="$drives${drives:+|}$disk"; done
mkdir "$root/C"
printf 'TARGET = C:\\VOKFB\nCHART = SKR03\nBALANCE = J\nYEAR = 93\nPRINTER = N\n' >"$root/answers"
status=0
(cd "$root/C" && env -u VOK_KEYS VOK_ANSWERS="$root/answers" VOK_DRIVES="A=$drives;C=$root/C" \
  "$bin/vok-install" >"$root/out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "vok-install ended with $status: $(cat "$root/out")"
"$bin/vokdb" check "$root/C/VOKFB/VOKFB" >"$root/check" 2>&1 ||
  fail "the installed database does not pass the check: $(cat "$root/check")"
"$bin/vokdist" check "$share/vok/sample/install" >/dev/null 2>&1 || fail "vokdist check of the sample"

# The start command names the installed runner and runs the installed package.
start=$(sed -n '/So starten Sie/{n;s/^  //p;}' "$root/out")
case $start in
  *"$bin/vok-run 'C:\\VOKFB'") ;;
  *) fail "the start command does not name the installed vok-run: $start" ;;
esac
printf 'x' >"$root/keys"
output=$(cd / && VOK_KEYS="$root/keys" sh -c "$start" 2>&1) || fail "the start command failed: $output"
[ "$output" = "VOK Finanzbuchhaltung: hier startet das Buchhaltungsprogramm." ] ||
  fail "the start command showed: $output"

if command -v dpkg-deb >/dev/null 2>&1; then
  (cd "$root" && "$cpack" --config "$build/CPackConfig.cmake" -B "$root/package" >"$root/cpack.out" 2>&1) ||
    fail "cpack failed: $(cat "$root/cpack.out")"
  deb=$(ls "$root"/package/*.deb)
  dpkg-deb -c "$deb" >"$root/contents"
  for path in ./usr/bin/vok-install ./usr/bin/vok-run ./usr/share/man/man1/vok-install.1 \
    ./usr/share/vok/sample/install/DISK1/INSTALL.VFB; do
    grep -q " $path\$" "$root/contents" || fail "the package lacks $path"
  done
  dpkg-deb -f "$deb" Package Depends >"$root/fields"
  grep -q "^Package: vok-install-kit" "$root/fields" || fail "the package's name: $(cat "$root/fields")"
fi
echo "install_rules: ok"
