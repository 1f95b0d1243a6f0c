#!/usr/bin/env bash
# Runs a command in a tree of tests/package/trees.sh as Debian's builders run a build: over an
# overlay whose lower layer (the tree) is never written, as an unprivileged user, in namespaces
# of its own with no network (loopback alone, down) and its own processes.
#   tests/package/in_tree.sh TREE LAYER USER COMMAND...
# LAYER: an empty folder (or one a previous run left) that takes everything the command writes;
# the files the command needs are put there first, by path inside the tree. USER: a user of
# the tree, or root. Runs as root.
set -euo pipefail
tree=$1 layer=$2 user=$3
shift 3
if [[ -z ${IN_TREE_NAMESPACE:-} ]]; then
  exec env IN_TREE_NAMESPACE=1 unshare --mount --net --pid --ipc --uts --fork --kill-child \
    --propagation private "$0" "$tree" "$layer" "$user" "$@"
fi
# No interface but loopback: nothing the command does can leave the machine.
[[ $(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev) == lo ]] ||
  { echo "in_tree.sh: a network in the namespace" >&2; exit 1; }
mkdir -p "$layer/upper" "$layer/work" "$layer/root"
mount -t overlay overlay -o "lowerdir=$tree,upperdir=$layer/upper,workdir=$layer/work" \
  "$layer/root"
root=$layer/root
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=755 tmpfs "$root/dev"
for device in null zero full random urandom tty; do
  touch "$root/dev/$device"
  mount --bind "/dev/$device" "$root/dev/$device"
done
ln -s /proc/self/fd "$root/dev/fd"
mkdir "$root/dev/shm" "$root/dev/pts"
mount -t tmpfs tmpfs "$root/tmp"
read -r uid gid home < <(awk -F: -v user="$user" '$1 == user { print $3, $4, $6 }' "$root/etc/passwd")
[[ -n $home ]] || { echo "in_tree.sh: no user $user in $tree" >&2; exit 1; }
exec chroot --userspec="$uid:$gid" "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  HOME="$home" LANG=C.UTF-8 USER="$user" LOGNAME="$user" "$@"
