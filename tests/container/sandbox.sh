#!/usr/bin/env bash
# Runs a command with a podman of its own: its container storage, networks and settings in a
# folder of the caller's, in mount, network, process and cgroup namespaces of its own, so that
# nothing it does reaches the machine's storage, network or cgroups, and everything it started
# ends with it. Its podman settings suit this kind of machine: runc (crun refuses a hybrid cgroup
# layout), cgroups managed by podman itself, and containers limited to the machine's own
# descriptor and process limits (podman's defaults may be above them, and fail).
#   tests/container/sandbox.sh [--machine-network] STATE COMMAND...
# STATE: a folder of the caller's, on a file system podman's overlay storage works on; a later
# sandbox on the same STATE finds the storage as the last one left it. --machine-network: in
# the machine's network namespace, for a command that downloads (an image build from the
# Debian archive) and starts no container.
# Root only.
set -euo pipefail
network=--net
[[ $1 == --machine-network ]] && { network=''; shift; }
state=$(realpath "$1")
shift

# join GROUP: this process into a new GROUP. cpuset's groups start with no processor or memory
# node of their own: they get their parent's.
join() {
  local group=$1
  if [[ -e $group/cpuset.cpus ]]; then
    cat "$(dirname "$group")/cpuset.cpus" > "$group/cpuset.cpus"
    cat "$(dirname "$group")/cpuset.mems" > "$group/cpuset.mems"
  fi
  echo $$ > "$group/cgroup.procs"
}

if [[ -z ${SANDBOX_INSIDE:-} ]]; then
  # remove_group GROUP: GROUP and the groups in it, once what runs in them is killed.
  remove_group() {
    local group=$1
    for _ in $(seq 100); do
      # shellcheck disable=SC2046
      set -- $(find "$group" -name cgroup.procs -exec cat {} + 2> /dev/null)
      [[ $# -eq 0 ]] && break
      kill -9 "$@" 2> /dev/null || true
      sleep 0.1
    done
    find "$group" -depth -type d -exec rmdir {} + 2> /dev/null ||
      echo "sandbox.sh: could not remove the cgroup $group" >&2
  }
  groups=()
  leave_groups() {
    local group
    for group in "${groups[@]}"; do
      echo $$ > "$(dirname "$group")/cgroup.procs" 2> /dev/null || true
      remove_group "$group"
    done
  }
  trap leave_groups EXIT
  # The cgroups: a new one under this process's own in every hierarchy, which becomes the root
  # of the sandbox's cgroup namespace; removed with what still runs in it when the command ends.
  mapfile -t own < /proc/self/cgroup
  for line in "${own[@]}"; do
    IFS=: read -r _ controllers path <<< "$line"
    hierarchy=${controllers#name=}
    [[ -z $controllers ]] && hierarchy=$([[ -e /sys/fs/cgroup/cgroup.controllers ]] || echo unified)
    mount=/sys/fs/cgroup${hierarchy:+/${hierarchy%%,*}}
    [[ -d $mount ]] || continue
    # One that a run which was cut left behind (its process gone) is removed first.
    for old in "$mount${path%/}"/cgiclock-sandbox.*; do
      [[ -d $old ]] && ! kill -0 "${old##*.}" 2> /dev/null && remove_group "$old"
    done
    group=$mount${path%/}/cgiclock-sandbox.$$
    mkdir "$group"
    groups+=("$group")
    join "$group"
    echo "$mount $controllers" >> "$state/hierarchies.$$"
  done
  inner=("$0")
  [[ -n $network ]] || inner+=(--machine-network)
  status=0
  SANDBOX_INSIDE=$$ unshare --mount --propagation private $network --pid --fork --mount-proc \
    --cgroup "${inner[@]}" "$state" "$@" || status=$?
  exit "$status"
fi

# The cgroup hierarchies again, each rooted at the sandbox's group; the sandbox's command in a
# leaf of its own, so that podman may divide the root.
mount -t tmpfs -o mode=755 tmpfs /sys/fs/cgroup
while read -r mount controllers; do
  mkdir -p "$mount"
  if [[ -z $controllers ]]; then
    mount -t cgroup2 cgroup2 "$mount"
  else
    mount -t cgroup -o "$([[ $controllers == name=* ]] && echo none,)$controllers" cgroup "$mount"
  fi
  mkdir "$mount/sandbox"
  join "$mount/sandbox"
done < "$state/hierarchies.$SANDBOX_INSIDE"
rm "$state/hierarchies.$SANDBOX_INSIDE"
# What podman writes outside its storage (/run, /var/tmp, its cache in /var/lib) stays here.
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
mkdir -p "$state/var-lib/upper" "$state/var-lib/work" "$state/tmp" "$state/networks"
mount -t overlay overlay \
  -o "lowerdir=/var/lib,upperdir=$state/var-lib/upper,workdir=$state/var-lib/work" /var/lib
[[ -z $network ]] || ip link set lo up

cat > "$state/storage.conf" << CONF
[storage]
driver = "overlay"
graphroot = "$state/storage"
runroot = "$state/run"
CONF
# hard_limit n|u: the machine's hard limit of descriptors or processes, as podman writes it.
hard_limit() {
  local limit
  limit=$(ulimit -H"$1")
  [[ $limit == unlimited ]] && limit=-1
  echo "$limit:$limit"
}
cat > "$state/containers.conf" << CONF
[containers]
default_ulimits = ["nofile=$(hard_limit n)", "nproc=$(hard_limit u)"]
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
events_logfile_path = "$state/events.log"
image_copy_tmp_dir = "$state/tmp"
[network]
network_config_dir = "$state/networks"
CONF
export CONTAINERS_STORAGE_CONF=$state/storage.conf CONTAINERS_CONF=$state/containers.conf
export TMPDIR=$state/tmp
exec "$@"
