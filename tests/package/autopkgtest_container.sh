#!/usr/bin/env bash
# The package's own tests (debian/tests/control) run as autopkgtest runs them against the built
# package, each in a throw-away machine that systemd boots as its first process: systemd-nspawn
# with a network namespace of its own, over an overlay of this machine's tree whose upper layer
# is a tmpfs, all of it inside a mount namespace and a cgroup of the test's own, removed after.
# Nothing of this machine changes; a run that died leaves at most its cgroup, which the next run
# removes. Runs as root; skips (exit 77) where the machine cannot boot such a container.
#   tests/package/autopkgtest_container.sh [DEB]   (DEB: the package; else built from a clone)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
cgroup_name=cgiclock-autopkgtest
if [[ -z ${CONTAINER_TEST_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || skip "it boots a container: root only"
  command -v systemd-nspawn > /dev/null || skip "systemd-nspawn is not installed (systemd-container)"
  ! dpkg -s cgiclock > /dev/null 2>&1 || skip "cgiclock is installed on this machine already"
  unshare --mount true 2> /dev/null || skip "it cannot make a mount namespace of its own here"
  exec env CONTAINER_TEST_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

# The cgroup hierarchies systemd in the container uses, each with the cgroup this runs in: the
# unified one alone, or (hybrid) the unified one and systemd's named one.
if [[ -e /sys/fs/cgroup/cgroup.controllers ]]; then
  hierarchies=(/sys/fs/cgroup) own=("$(sed -n 's/^0:://p' /proc/self/cgroup)")
else
  hierarchies=(/sys/fs/cgroup/unified /sys/fs/cgroup/systemd)
  own=("$(sed -n 's/^0:://p' /proc/self/cgroup)" "$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)")
fi
# Removes a cgroup of ours, its children first, killing what still runs in it.
remove_cgroup() {
  local group=$1 pid
  [[ -d $group ]] || return 0
  for _ in $(seq 100); do
    # shellcheck disable=SC2046
    set -- $(find "$group" -name cgroup.procs -exec cat {} + 2> /dev/null)
    [[ $# -eq 0 ]] && break
    for pid; do kill -9 "$pid" 2> /dev/null || true; done
    sleep 0.1
  done
  find "$group" -depth -type d -exec rmdir {} + 2> /dev/null || true
  [[ ! -d $group ]]
}
# One left by a run that died is removed first.
for i in "${!hierarchies[@]}"; do
  for old in "${hierarchies[i]}${own[i]%/}/$cgroup_name".*; do
    [[ -d $old ]] || continue
    kill -0 "${old##*.}" 2> /dev/null || remove_cgroup "$old" || true
  done
done
# Ours: this script in one leaf, the container's manager in another, which it divides further.
groups=()
for i in "${!hierarchies[@]}"; do
  group=${hierarchies[i]}${own[i]%/}/$cgroup_name.$$
  mkdir -p "$group/test" "$group/machine" 2> /dev/null ||
    skip "it cannot make a cgroup of its own in ${hierarchies[i]}"
  groups+=("$group")
  echo $$ > "$group/test/cgroup.procs"
done

work=$(mktemp -d)
chmod 755 "$work"
machine=$work/machine
nspawn=
cleanup() {
  stop_machine || true
  for group in "${groups[@]}"; do
    echo $$ > "$(dirname "$group")/cgroup.procs" || true
    remove_cgroup "$group" || echo "could not remove the cgroup $group" >&2
  done
  umount -R -l "$machine" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$machine"
mount -t tmpfs tmpfs "$machine" 2> /dev/null || skip "it cannot mount a tmpfs here"
mkdir "$machine/upper" "$machine/work" "$machine/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$machine/upper,workdir=$machine/work" \
  "$machine/root" 2> /dev/null || skip "it cannot mount an overlay of this machine's tree here"
umount "$machine/root" "$machine"

# boot_machine: a fresh overlay of this machine's tree, the package and the source tree copied
# in (where autopkgtest would put them), booted; its first process's PID in $leader.
boot_machine() {
  mount -t tmpfs tmpfs "$machine"
  mkdir "$machine/upper" "$machine/work" "$machine/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$machine/upper,workdir=$machine/work" \
    "$machine/root"
  local root=$machine/root
  # A machine of its own: services start as on any operator's machine, where no policy
  # forbids them (a container image's may), under a machine ID of its own.
  rm -f "$root/usr/sbin/policy-rc.d" "$root/etc/machine-id"
  # Its network is loopback alone, which no service waiting for the network to be online
  # counts: without these, every server that waits for it (nginx) starts two minutes late.
  for unit in systemd-networkd-wait-online.service ifupdown-wait-online.service; do
    ln -sf /dev/null "$root/etc/systemd/system/$unit"
  done
  mkdir -p "$root/root/autopkgtest"
  cp "$deb" "$root/root/autopkgtest/"
  mkdir "$root/root/autopkgtest/source"
  git -C "$source" ls-files -z | tar -C "$source" --null -T - -c |
    tar -C "$root/root/autopkgtest/source" -x
  (
    for group in "${groups[@]}"; do echo "$BASHPID" > "$group/machine/cgroup.procs"; done
    exec systemd-nspawn --quiet --boot --private-network --register=no --keep-unit \
    --uuid="$(cat /proc/sys/kernel/random/uuid)" -D "$root" -M cgiclock-test \
    -- systemd.unit=basic.target
  ) > "$machine/console" 2>&1 &
  nspawn=$!
  leader=
  for _ in $(seq 600); do
    leader=$(pgrep -P "$nspawn" -x systemd | head -1 || true)
    [[ -n $leader ]] && break
    kill -0 "$nspawn" 2> /dev/null || fail "the container did not boot: $(tail -5 "$machine/console")"
    sleep 0.1
  done
  [[ -n $leader ]] || fail "the container did not boot: $(tail -5 "$machine/console")"
  # Its manager answers once its socket is there; then the boot's end is waited for.
  wait_until "the container's systemd never answered" in_machine test -S /run/systemd/private
  in_machine timeout 300 systemctl is-system-running --wait > /dev/null || true
}
# Runs a command in the booted machine, in its namespaces and root, with a clean environment.
in_machine() {
  nsenter --target "$leader" --mount --uts --ipc --net --pid --root --wd -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
stop_machine() {
  [[ -n $nspawn ]] || return 0
  in_machine systemctl poweroff > /dev/null 2>&1 || true
  for _ in $(seq 600); do
    kill -0 "$nspawn" 2> /dev/null || break
    sleep 0.1
  done
  kill -9 "$nspawn" 2> /dev/null || true
  wait "$nspawn" 2> /dev/null || true
  nspawn=
  # What the machine left running is killed with its cgroups' contents, once the run ends.
  umount -R -l "$machine" 2> /dev/null || true
}

if [[ $# -ge 1 ]]; then
  deb=$(realpath "$1")
  source=$repo
else
  build_package "$repo" "$work"
  source=$work/source
  echo "built $(basename "$deb") from a fresh clone"
fi

# Each test as its stanza in debian/tests/control names it, on a machine of its own: each one
# installs, upgrades and removes the package.
passed=0 failed=0 skipped=0
for test in $(sed -n 's/^Tests: *//p' "$source/debian/tests/control"); do
  echo "== $test, in a container booted with systemd"
  start=$SECONDS
  boot_machine
  echo "booted in $((SECONDS - start)) s"
  status=0
  in_machine bash -c "cd /root/autopkgtest && apt-get install -y -q ./$(basename "$deb")" \
    > "$work/install.log" 2>&1 || fail "installing the package: $(tail -20 "$work/install.log")"
  in_machine bash -c "cd /root/autopkgtest/source && tmp=\$(mktemp -d) && \
    AUTOPKGTEST_TMP=\$tmp debian/tests/$test" || status=$?
  stop_machine
  echo "== $test: $((SECONDS - start)) s"
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)); echo "FAIL: debian/tests/$test ended with status $status" ;;
  esac
done
echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
