#!/usr/bin/env bash
# The package's own tests (debian/tests/control) as debci runs them: autopkgtest itself, on this
# machine, against each release's build, each test on a clean testbed of that release booted
# with systemd (tests/package/testbed.sh through tests/package/autopkgtest-virt-nspawn: the only
# place systemd-nspawn is started, always with --private-network, and the testbed is checked to
# have a network namespace of its own with loopback alone and no route) with nothing installed
# but what the tests' Depends pull in, from a local repository made before the boot. Debian 13
# and 12 run every test; testing runs the nginx test (install, the socket, GET and HEAD). Then,
# on Debian 13, the 12-built package is replaced under load by the 13-built one, one version on
# (tests/package/upgrade_across_releases), and the service is loaded under a memory limit
# (tests/package/service_memory).
# All of it runs in a mount namespace and cgroups of its own, removed after; a run that was cut
# leaves at most its cgroups, which the next run removes.
#   tests/package/autopkgtest_testbeds.sh DEBS [PART...]   (DEBS/RELEASE/: each release's build;
#   PART: one of the steps at the end, to run it alone, as "upgrade_across_releases")
# Root only; skips (exit 77) where the machine cannot boot such a container.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
debs=$(realpath "${1:?DEBS}")
cgroup_name=cgiclock-testbed
if [[ -z ${TESTBED_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || skip "it boots containers: root only"
  command -v systemd-nspawn > /dev/null || skip "systemd-nspawn is not installed (systemd-container)"
  command -v autopkgtest > /dev/null || skip "autopkgtest is not installed"
  unshare --mount true 2> /dev/null || skip "it cannot make a mount namespace of its own here"
  exec env TESTBED_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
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
# One left by a run that was cut is removed first.
for i in "${!hierarchies[@]}"; do
  for old in "${hierarchies[i]}${own[i]%/}/$cgroup_name".*; do
    [[ -d $old ]] || continue
    kill -0 "${old##*.}" 2> /dev/null || remove_cgroup "$old" || true
  done
done
# Ours: this script in one leaf, the containers' managers in another, which they divide further.
groups=()
TESTBED_CGROUPS=
for i in "${!hierarchies[@]}"; do
  group=${hierarchies[i]}${own[i]%/}/$cgroup_name.$$
  mkdir -p "$group/test" "$group/machine" 2> /dev/null ||
    skip "it cannot make a cgroup of its own in ${hierarchies[i]}"
  groups+=("$group")
  echo $$ > "$group/test/cgroup.procs"
  TESTBED_CGROUPS+=" $group/machine"
done
export TESTBED_CGROUPS

work=$(work_folder testbeds)
# systemd-nspawn keeps its locks and propagation folders in /run/systemd/nspawn, on the machine:
# made by this run, removed with it.
made_nspawn_folder=
[[ -e /run/systemd/nspawn ]] || made_nspawn_folder=yes
cleanup() {
  local state
  for state in "$work"/*-state; do "$here/testbed.sh" stop "$state" 2> /dev/null || true; done
  [[ -z $made_nspawn_folder ]] || rm -rf /run/systemd/nspawn
  for group in "${groups[@]}"; do
    echo $$ > "$(dirname "$group")/cgroup.procs" || true
    remove_cgroup "$group" || echo "could not remove the cgroup $group" >&2
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
git clone -q "$repo" "$work/source"

passed=0 failed=0 skipped=0
# autopkgtest_on RELEASE [TEST]: every test (or TEST) of debian/tests/control against the
# release's build, on that release's testbeds; each test's verdict counted.
autopkgtest_on() {
  local release=$1 test=${2:-} tree deb status=0 name verdict
  deb=$(echo "$debs/$release"/cgiclock_*.deb)
  if [[ ! -f $deb ]]; then
    echo "FAIL: no $release build to test"
    failed=$((failed + 1))
    return
  fi
  tree=$("$here/trees.sh" "$release" testbed)
  mkdir -p "$work/$release-state"
  echo "== autopkgtest on a clean $release testbed${test:+: $test}"
  # Its log in the output folder; what each test said, and a failure's end, shown here.
  timeout 1800 autopkgtest --quiet --output-dir "$work/$release-out" ${test:+--test-name="$test"} \
    "$deb" "$work/source" -- "$here/autopkgtest-virt-nspawn" "$tree" "$work/$release-state" \
    > /dev/null 2>&1 || status=$?
  grep -hE '^[a-zA-Z].*(requests through nginx|serves|after the|removed|purged|stopped)' \
    "$work/$release-out"/*-stdout 2> /dev/null || true
  while read -r name verdict _; do
    echo "$release: $name $verdict"
    case $verdict in
      PASS) passed=$((passed + 1)) ;;
      SKIP) skipped=$((skipped + 1)) ;;
      *)
        failed=$((failed + 1))
        tail -30 "$work/$release-out/$name"-std{out,err} 2> /dev/null || true
        ;;
    esac
  done < <(grep -E '^[^ ]+ +[A-Z]+( |$)' "$work/$release-out/summary" 2> /dev/null || true)
  # autopkgtest's own failure (the testbed's, a time-out) counts when no verdict says it.
  if [[ $status -ne 0 && $status -ne 2 && $status -ne 4 ]] || [[ ! -s $work/$release-out/summary ]]; then
    echo "FAIL: autopkgtest on $release ended with status $status"
    tail -20 "$work/$release-out/log" 2> /dev/null || true
    failed=$((failed + 1))
  fi
}

# boot_with_source NAME TREE [DEB AS]...: a testbed of TREE booted in $work/NAME-state, the source
# tree and each DEB (named AS) in its /root/NAME. False when it did not boot.
boot_with_source() {
  local name=$1 tree=$2 source=$work/$1-source
  shift 2
  mkdir -p "$work/$name-state" "$source"
  cp -a "$work/source/." "$source/"
  for ((; $# >= 2; )); do
    cp "$1" "$source/$2"
    shift 2
  done
  "$here/testbed.sh" boot "$work/$name-state" "$tree" > /dev/null || return 1
  tar -C "$source" -c . |
    "$here/testbed.sh" run "$work/$name-state" bash -c "mkdir /root/$name && tar -C /root/$name -x"
}
# in_testbed NAME COMMAND: COMMAND run in that testbed from its /root/NAME, bounded.
in_testbed() {
  local name=$1
  shift
  timeout 900 "$here/testbed.sh" run "$work/$name-state" bash -c "cd /root/$name && $*"
}

# On a Debian 13 testbed, the Debian 12 build replaced under load by the Debian 13 build.
upgrade_across_releases() {
  local old new tree status=0
  old=$(echo "$debs/debian12"/cgiclock_*.deb) new=$(echo "$debs/debian13"/cgiclock_*.deb)
  echo "== on a clean debian13 testbed: the debian12 build upgraded to the debian13 build"
  if [[ ! -f $old || ! -f $new ]]; then
    echo "FAIL: no debian12 or debian13 build to upgrade between"
    failed=$((failed + 1))
    return
  fi
  tree=$("$here/trees.sh" debian13 testbed)
  if ! boot_with_source upgrade "$tree" "$old" old.deb "$new" new.deb; then
    echo "FAIL: the debian13 testbed did not boot"
    failed=$((failed + 1))
    return
  fi
  # shellcheck disable=SC2016 # expanded in the testbed
  in_testbed upgrade \
    'AUTOPKGTEST_TMP=$(mktemp -d) tests/package/upgrade_across_releases old.deb new.deb' ||
    status=$?
  "$here/testbed.sh" stop "$work/upgrade-state"
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL: the upgrade across releases ended with status $status"
    failed=$((failed + 1))
  fi
}

# The package's service with four responders under a memory limit of 16 MiB and a crowd of
# clients (tests/package/service_memory), on a testbed whose responders can see the limit. Where
# the machine's memory controller is in the unified hierarchy: a Debian 13 testbed, the limit
# the service's own MemoryMax=. Where it is in the v1 hierarchy (a hybrid layout), which a
# container's systemd may read but not write: a Debian 12 testbed booted on the legacy
# hierarchies, and the service's processes put from the machine's side into a v1 memory group
# of the container's with the same limit, as systemd puts a service in its own.
service_memory_under_load() {
  local release deb tree state=$work/memory-state where group='' memory='' pid leader status=0
  if grep -qw memory /sys/fs/cgroup/cgroup.controllers 2> /dev/null; then
    release=debian13
  elif [[ -e /sys/fs/cgroup/memory/memory.limit_in_bytes ]]; then
    release=debian12
    memory=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
    memory=${memory%/}/$cgroup_name.$$
    mkdir -p "$memory/machine" || memory=''
    [[ -z $memory ]] || groups+=("$memory")
  fi
  if [[ -z ${release:-} || ( $release == debian12 && -z $memory ) ]]; then
    echo "SKIP: the service under a memory limit: no memory controller a testbed can see"
    skipped=$((skipped + 1))
    return
  fi
  deb=$(echo "$debs/$release"/cgiclock_*.deb)
  echo "== on a clean $release testbed: the service under a memory limit of 16 MiB"
  tree=$("$here/trees.sh" "$release" testbed)
  if ! TESTBED_CGROUPS="$TESTBED_CGROUPS${memory:+ $memory/machine}" \
    TESTBED_LEGACY_CGROUPS=$memory boot_with_source memory "$tree" "$deb" cgiclock.deb; then
    echo "FAIL: the $release testbed did not boot"
    failed=$((failed + 1))
    return
  fi
  where=$(in_testbed memory tests/package/service_memory start cgiclock.deb | tail -1) ||
    status=$?
  if [[ $status -eq 0 && $where == none && -n $memory ]]; then
    group=$memory/machine/cgiclock-service
    mkdir "$group"
    echo $((16 << 20)) > "$group/memory.limit_in_bytes"
    leader=$(cat "$state/leader")
    # The service's processes: those of the testbed in the service's group.
    for pid in $(grep -lE '^[0-9]+:name=systemd:.*/cgiclock\.service$' /proc/[0-9]*/cgroup |
      cut -d/ -f3); do
      [[ $(readlink "/proc/$pid/ns/pid") == "$(readlink "/proc/$leader/ns/pid")" ]] &&
        echo "$pid" > "$group/cgroup.procs"
    done
    where="v1 (a memory group of the container's, $(wc -l < "$group/cgroup.procs") processes)"
  fi
  if [[ $status -ne 0 || $where == none ]]; then
    echo "FAIL: the service did not start under its memory limit ($where)"
    failed=$((failed + 1))
  else
    echo "the service's memory limit: cgroup $where"
    in_testbed memory tests/package/service_memory load || status=$?
    if [[ -n $group ]]; then
      echo "the group's peak: $(($(cat "$group/memory.max_usage_in_bytes") >> 10)) KiB of 16 MiB"
      if ! grep -qx 'oom_kill 0' "$group/memory.oom_control"; then
        echo "FAIL: the kernel killed in the service's group: $(grep oom_kill "$group/memory.oom_control")"
        status=1
      fi
    fi
    if [[ $status -eq 0 ]]; then
      passed=$((passed + 1))
    else
      echo "FAIL: the service under a memory limit"
      failed=$((failed + 1))
    fi
  fi
  "$here/testbed.sh" stop "$state"
}

if [[ $# -gt 1 ]]; then
  for part in "${@:2}"; do $part; done
else
  autopkgtest_on debian13
  autopkgtest_on debian12
  autopkgtest_on testing nginx
  upgrade_across_releases
  service_memory_under_load
fi
echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
