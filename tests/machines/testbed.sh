#!/bin/bash
# A test bed of several machines on one network file system, all on this host:
#
#   - a GlusterFS server in a network namespace of its own, glusterd and its bricks in a
#     mount and process-ID namespace of their own, with private folders for the state
#     and logs GlusterFS keeps under /var/lib/glusterd, /var/log/glusterfs and
#     /run/gluster; its address (10.213.0.1) lies on a bridge of that namespace;
#   - three volumes of one brick each under STATE/bricks: "db" in GlusterFS's database
#     profile (group db-workload), "plain" with the volume's defaults, and "direct", the
#     database profile again, which every machine mounts with --direct-io-mode=enable;
#   - machines m1 ... mN, each a network namespace joined to the server's bridge by a
#     veth pair (machine M is 10.213.0.1M),
#     and in it its own host name, process-ID space, mount namespace and FUSE client of
#     each volume, mounted at STATE/share/db, STATE/share/plain and STATE/share/direct
#     (the same paths on every machine, empty folders outside them).
#
# Every address is the test bed's own (10.213.0.0/24, inside its namespaces only);
# nothing reaches the host's own network. Every wait is bounded.
#
#   testbed.sh up STATE N        start the server and N machines (exit 77: cannot here,
#                                with the reason on standard error)
#   testbed.sh run STATE M CMD.. run CMD on machine M (1..N) with its status, in the
#                                folder TESTBED_CWD (default: the current one)
#   testbed.sh cut STATE M       drop every packet of machine M (nftables)
#   testbed.sh mend STATE M      let them pass again
#   testbed.sh down STATE        end everything `up` started; safe to call twice or after
#                                a failed `up`
#
# STATE is an empty folder of the caller's; `down` leaves it for the caller to delete.
# TESTBED_OWNER names the test's process: namespaces of an owner that has gone are
# removed at the next `up`.
set -u
# However a test ends, the namespaces' processes end after this many seconds.
lifetime=1200

die() { echo "testbed: $*" >&2; exit 1; }
cannot() { echo "testbed: cannot run here: $*" >&2; exit 77; }

# Waits at most $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  while ((tenths-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

prerequisites() {
  [ "$(id -u)" = 0 ] || cannot "needs root (network and mount namespaces, FUSE mounts)"
  [ -c /dev/fuse ] || cannot "/dev/fuse is missing (no FUSE)"
  local tool
  for tool in ip unshare nsenter nft glusterd gluster glusterfs; do
    command -v "$tool" >/dev/null ||
      cannot "$tool is missing (apt-get install iproute2 util-linux nftables glusterfs-server glusterfs-client)"
  done
  unshare --mount --uts --pid --fork --mount-proc true 2>/dev/null ||
    cannot "unshare cannot make mount, UTS and process-ID namespaces"
}

prefix() { cat "$state/prefix"; }
machine_pid() { cat "$state/m$1.pid"; }

# The process that is PID 1 of the namespaces a backgrounded `unshare --fork` made.
inner_pid() {
  local outer=$1 child
  for _ in $(seq 50); do
    child=$(cat "/proc/$outer/task/$outer/children" 2>/dev/null | awk '{print $1}')
    [ -n "$child" ] && { echo "$child"; return 0; }
    sleep 0.1
  done
  return 1
}

# The inside of the server's namespaces: private GlusterFS folders, glusterd, the
# volumes; then it waits to be ended.
server_inside() {
  local own=$state/server
  mkdir -p "$own/lib" "$own/log" "$own/run"
  cp -a /var/lib/glusterd/groups /var/lib/glusterd/hooks "$own/lib/" 2>/dev/null
  # glusterd's command socket lies in /run itself: a /run of its own keeps two test beds
  # on one host (two developers' runs) from talking to each other's glusterd.
  mount -t tmpfs tmpfs /run || exit 1
  mount --bind "$own/lib" /var/lib/glusterd || exit 1
  mount --bind "$own/log" /var/log/glusterfs || exit 1
  mkdir -p /run/gluster && mount --bind "$own/run" /run/gluster || exit 1
  ip link set lo up
  glusterd --log-file="$own/log/glusterd.log" || exit 1
  wait_for 300 gluster --mode=script volume list || exit 1
  local volume
  for volume in db plain direct; do
    mkdir -p "$state/bricks/$volume"
    gluster --mode=script volume create "$volume" "10.213.0.1:$state/bricks/$volume" force ||
      exit 1
  done
  for volume in db direct; do
    gluster --mode=script volume set "$volume" group db-workload || exit 1
  done
  for volume in db plain direct; do
    # A machine that is cut off loses its locks within seconds, not the default 42.
    gluster --mode=script volume set "$volume" network.ping-timeout 3 || exit 1
    gluster --mode=script volume set "$volume" server.tcp-user-timeout 3 || exit 1
    gluster --mode=script volume set "$volume" server.keepalive-time 1 || exit 1
    gluster --mode=script volume set "$volume" server.keepalive-interval 1 || exit 1
    gluster --mode=script volume set "$volume" server.keepalive-count 2 || exit 1
    gluster --mode=script volume start "$volume" || exit 1
  done
  touch "$state/server.ready"
  sleep "$lifetime"
}

# The inside of machine $1's namespaces: its host name, private GlusterFS folders, a
# FUSE client of each volume.
machine_inside() {
  local m=$1 own=$state/m$1
  mkdir -p "$own/log" "$own/run"
  hostname "machine$m"
  mount --bind "$own/log" /var/log/glusterfs || exit 1
  mkdir -p /run/gluster && mount --bind "$own/run" /run/gluster || exit 1
  local volume options
  for volume in db plain direct; do
    options=()
    [ "$volume" = direct ] && options=(--direct-io-mode=enable)
    glusterfs "${options[@]}" --volfile-server=10.213.0.1 --volfile-id="$volume" \
      --log-file="$own/log/$volume.log" "$state/share/$volume" || exit 1
  done
  for volume in db plain direct; do
    wait_for 300 mountpoint -q "$state/share/$volume" || exit 1
  done
  touch "$state/m$m.ready"
  sleep "$lifetime"
}

network() {
  local p n=$1 m
  p=$(prefix)
  ip netns add "${p}s" || cannot "ip netns add fails"
  echo "${p}s" >>"$state/namespaces"
  ip -n "${p}s" link set lo up
  ip -n "${p}s" link add lan type bridge || die "no bridge link"
  ip -n "${p}s" addr add 10.213.0.1/24 dev lan
  ip -n "${p}s" link set lan up
  for m in $(seq "$n"); do
    ip netns add "${p}m$m" || die "ip netns add ${p}m$m fails"
    echo "${p}m$m" >>"$state/namespaces"
    ip -n "${p}m$m" link set lo up
    ip -n "${p}s" link add "m$m" type veth peer name eth0 netns "${p}m$m" || die "no veth pair"
    ip -n "${p}s" link set "m$m" master lan up
    ip -n "${p}m$m" addr add "10.213.0.$((10 + m))/24" dev eth0
    ip -n "${p}m$m" link set eth0 up
  done
}

up() {
  local n=$1 m p
  prerequisites
  [ -d "$state" ] || die "$state is not a folder"
  ((n >= 1 && n <= 8)) || die "1 to 8 machines"
  sweep
  echo "vk${TESTBED_OWNER:-$$}" >"$state/prefix"
  p=$(prefix)
  : >"$state/namespaces"
  mkdir -p "$state/share/db" "$state/share/plain" "$state/share/direct" "$state/bricks"
  network "$n"
  ip netns exec "${p}s" unshare --mount --pid --fork --mount-proc --propagation private \
    "$0" inside-server "$state" >"$state/server.out" 2>&1 &
  echo $! >"$state/server.outer"
  inner_pid "$(cat "$state/server.outer")" >"$state/server.pid" || die "the server did not start"
  wait_for 900 test -e "$state/server.ready" ||
    die "the server did not come up: $(tail -5 "$state/server.out")"
  for m in $(seq "$n"); do
    ip netns exec "${p}m$m" unshare --mount --uts --pid --fork --mount-proc \
      --propagation private "$0" inside-machine "$state" "$m" >"$state/m$m.out" 2>&1 &
    echo $! >"$state/m$m.outer"
    inner_pid "$(cat "$state/m$m.outer")" >"$state/m$m.pid" || die "machine $m did not start"
  done
  for m in $(seq "$n"); do
    wait_for 600 test -e "$state/m$m.ready" ||
      die "machine $m did not mount the volumes: $(tail -5 "$state/m$m.out")"
  done
}

run() {
  local m=$1
  shift
  [ -e "$state/m$m.pid" ] || die "no machine $m"
  # The folder is entered inside: a share is a mount of the machine's own.
  exec nsenter --target "$(machine_pid "$m")" --mount --uts --pid --net \
    /bin/sh -c 'cd "$0" || exit 126; exec "$@"' "${TESTBED_CWD:-$PWD}" "$@"
}

cut() {
  local p
  p=$(prefix)
  ip netns exec "${p}m$1" nft -f - <<'EOF'
table inet testbed_cut {
  chain in { type filter hook input priority -200; policy drop; }
  chain out { type filter hook output priority -200; policy drop; }
}
EOF
}

mend() {
  local p
  p=$(prefix)
  ip netns exec "${p}m$1" nft delete table inet testbed_cut
}

# Network namespaces left by a test bed whose test process has gone (killed before its
# `down`); what ran in them ends by itself within its lifetime.
sweep() {
  local ns owner
  for ns in $(ip netns list | awk '{print $1}' | grep -E '^vk[0-9]+(s|m[0-9]+)$'); do
    owner=${ns#vk}
    owner=${owner%%[sm]*}
    kill -0 "$owner" 2>/dev/null || ip netns delete "$ns" 2>/dev/null
  done
}

# Ends the PID 1 of each namespace set (and with it everything in it), then removes the
# network namespaces.
down() {
  local f pid
  [ -e "$state/prefix" ] || return 0
  for f in "$state"/m*.pid "$state"/server.pid "$state"/m*.outer "$state"/server.outer; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  for f in "$state"/m*.pid "$state"/server.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    wait_for 100 sh -c "! kill -0 $pid" || echo "testbed: process $pid outlives the test bed" >&2
    rm -f "$f"
  done
  if [ -e "$state/namespaces" ]; then
    while read -r ns; do
      ip netns delete "$ns" 2>/dev/null
    done <"$state/namespaces"
    rm -f "$state/namespaces"
  fi
  rm -f "$state/prefix"
}

command=${1:-}
state=${2:-}
[ -n "$command" ] && [ -n "$state" ] || die "usage: testbed.sh up|run|cut|mend|down STATE ..."
case $command in
  up) up "${3:-2}" ;;
  run) shift 2; run "$@" ;;
  cut) cut "$3" ;;
  mend) mend "$3" ;;
  down) down ;;
  inside-server) server_inside ;;
  inside-machine) machine_inside "$3" ;;
  *) die "unknown command $command" ;;
esac
