#!/usr/bin/env bash
# A testbed as debci's: a minimal tree of tests/package/trees.sh booted by systemd as its first
# process in a container (systemd-nspawn) with a network namespace of its own, over an overlay
# whose upper layer is a tmpfs: nothing it writes outlives it, and the tree is never written.
#   tests/package/testbed.sh boot STATE TREE   boots TREE, prints its first process's PID
#   tests/package/testbed.sh stop STATE        powers it off, waits for its end, unmounts
#   tests/package/testbed.sh run STATE CMD...  runs CMD in it as root, with a clean environment
# STATE: an empty folder of the caller's, which holds the mount and the container's console.
# The caller runs this in a mount namespace of its own; TESTBED_CGROUPS names the cgroups
# (one a hierarchy) the container's manager is put in. Root only.
set -euo pipefail
action=$1 state=$2
shift 2

leader() { cat "$state/leader"; }
run() {
  nsenter --target "$(leader)" --mount --uts --ipc --net --pid --root --wd -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

boot() {
  local tree=$1 root=$state/machine/root nspawn leader=
  mkdir -p "$state/machine"
  mount -t tmpfs tmpfs "$state/machine"
  mkdir "$root" "$state/machine/upper" "$state/machine/work"
  mount -t overlay overlay \
    -o "lowerdir=$tree,upperdir=$state/machine/upper,workdir=$state/machine/work" "$root"
  # A machine ID of its own, made at boot.
  rm -f "$root/etc/machine-id"
  # setsid: the container outlives this script, until "stop". The unified cgroup hierarchy
  # alone, which every release's systemd takes and testing's needs on a host whose layout is
  # hybrid; the legacy one where TESTBED_LEGACY_CGROUPS is set (Debian 12's systemd takes it),
  # whose memory controller a hybrid host has there. CAP_SYS_RESOURCE, which debci's LXC containers keep and nspawn drops: without it
  # systemd cannot lower a service's OOM score.
  (
    for group in ${TESTBED_CGROUPS:-}; do echo "$BASHPID" > "$group/cgroup.procs"; done
    export SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=$([[ -n ${TESTBED_LEGACY_CGROUPS:-} ]] && echo 0 || echo 1)
    exec setsid systemd-nspawn --quiet --boot --private-network --register=no --keep-unit \
      --capability=CAP_SYS_RESOURCE \
      --uuid="$(cat /proc/sys/kernel/random/uuid)" -D "$root" -M cgiclock-testbed \
      -- systemd.unit=multi-user.target
  ) < /dev/null > "$state/console" 2>&1 &
  nspawn=$!
  echo "$nspawn" > "$state/nspawn"
  for _ in $(seq 600); do
    leader=$(pgrep -P "$nspawn" -x systemd | head -1 || true)
    [[ -n $leader ]] && break
    kill -0 "$nspawn" 2> /dev/null || break
    sleep 0.1
  done
  if [[ -z $leader ]]; then
    echo "the testbed did not boot: $(tail -5 "$state/console")" >&2
    stop
    return 1
  fi
  echo "$leader" > "$state/leader"
  # Its manager answers once its socket is there; then the boot's end is waited for.
  for _ in $(seq 600); do
    kill -0 "$leader" 2> /dev/null ||
      { echo "the testbed's systemd ended: $(tail -5 "$state/console")" >&2; stop; return 1; }
    run test -S /run/systemd/private && break
    sleep 0.1
  done
  run timeout 300 systemctl is-system-running --wait > /dev/null || true
  # A network namespace other than the machine's, with loopback alone and no route: nothing a
  # test sends can leave the machine or reach its servers.
  [[ $(readlink "/proc/$leader/ns/net") != "$(readlink /proc/self/ns/net)" ]] ||
    { echo "the testbed shares the machine's network" >&2; stop; return 1; }
  local links routes
  links=$(run awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev | paste -sd' ')
  routes=$(run awk 'NR > 1' /proc/net/route)
  [[ $links == lo && -z $routes ]] ||
    { echo "the testbed has a network: links $links, routes $routes" >&2; stop; return 1; }
  echo "$leader"
}

# Whatever boot got to: a container still running is powered off (killed after a minute), and
# its tree unmounted.
stop() {
  local nspawn
  if [[ -f $state/nspawn ]]; then
    nspawn=$(cat "$state/nspawn")
    [[ -f $state/leader ]] && { run systemctl poweroff > /dev/null 2>&1 || true; }
    for _ in $(seq 600); do
      kill -0 "$nspawn" 2> /dev/null || break
      sleep 0.1
    done
    kill -9 "$nspawn" 2> /dev/null || true
    rm -f "$state/nspawn" "$state/leader"
  fi
  umount -R -l "$state/machine" 2> /dev/null || true
}

case $action in
  boot) boot "$@" ;;
  stop) stop ;;
  run) run "$@" ;;
  *) echo "testbed.sh: no action $action" >&2; exit 2 ;;
esac
