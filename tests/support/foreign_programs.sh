#!/usr/bin/env bash
# Runs a command in a user and mount namespace of its own whose binfmt_misc starts programs of
# other processors under qemu-user, as if they were native. The instance belongs to the
# namespace (Linux 6.7 and later): the machine's own binfmt_misc is never read or written, and
# everything goes with the namespace when the command ends.
#   tests/support/foreign_programs.sh PROCESSOR... -- COMMAND...
#     PROCESSOR: aarch64 or i386
# Exits 77, saying why, where the kernel or the machine cannot give such a namespace.
set -uo pipefail

processors=()
while [[ $# -gt 0 && $1 != -- ]]; do
  processors+=("$1")
  shift
done
[[ ${1:-} == -- && $# -gt 1 && ${#processors[@]} -gt 0 ]] || {
  echo "usage: foreign_programs.sh PROCESSOR... -- COMMAND..." >&2
  exit 2
}
shift

# The ELF header bytes that name each processor, and the mask of those that matter. F: the
# interpreter is opened now, so it works in any mount namespace the command makes later.
rule() {
  case $1 in
    aarch64)
      printf ':cgiclock-aarch64:M::%s:%s:/usr/bin/qemu-aarch64:F' \
        '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
        '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
    i386)
      printf ':cgiclock-i386:M::%s:%s:/usr/bin/qemu-i386:F' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
        '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
    *) echo "unknown processor: $1" >&2; return 2 ;;
  esac
}

if [[ ${CGICLOCK_IN_FOREIGN_NAMESPACE:-} != 1 ]]; then
  for processor in "${processors[@]}"; do
    rule "$processor" > /dev/null || exit 2
    [[ -x /usr/bin/qemu-$processor ]] || { echo "skipped: no /usr/bin/qemu-$processor" >&2; exit 77; }
  done
  unshare --user --map-root-user --mount true 2> /dev/null ||
    { echo "skipped: no user namespace can be made here" >&2; exit 77; }
  if [[ $(id -u) -ne 0 ]]; then
    CGICLOCK_IN_FOREIGN_NAMESPACE=1 exec unshare --user --map-root-user --mount --fork \
      "$0" "${processors[@]}" -- "$@"
  fi
  # Root maps every user of the machine's first 65536 to itself, so that the servers the tests
  # start can still drop to www-data or nobody. The namespace's first process waits, on a pipe
  # of its parent's, until its users are mapped; the parent waits on another until it is made,
  # for ten minutes at most (opened both ways, neither pipe blocks the side that opens it).
  sync=$(mktemp -d)
  trap 'rm -rf "$sync"' EXIT
  mkfifo "$sync/made" "$sync/mapped"
  exec 3<> "$sync/made" 4<> "$sync/mapped"
  CGICLOCK_IN_FOREIGN_NAMESPACE=1 CGICLOCK_NAMESPACE_SYNC=$sync unshare --user --mount \
    "$0" "${processors[@]}" -- "$@" 3>&- 4>&- &
  child=$!
  if read -r -t 600 -u 3; then
    echo '0 0 65536' > "/proc/$child/uid_map" && echo '0 0 65536' > "/proc/$child/gid_map" ||
      echo "could not map the namespace's users" >&2
  fi
  echo >&4
  wait "$child"
  exit
fi

if [[ -n ${CGICLOCK_NAMESPACE_SYNC:-} ]]; then
  echo > "$CGICLOCK_NAMESPACE_SYNC/made"
  read -r < "$CGICLOCK_NAMESPACE_SYNC/mapped"
  unset CGICLOCK_NAMESPACE_SYNC
  [[ $(id -u) -eq 0 ]] || { echo "skipped: the namespace's users could not be mapped" >&2; exit 77; }
fi
# In the namespace: its own binfmt_misc over the machine's, seen by this namespace alone.
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2> /dev/null || {
  echo "skipped: this kernel ($(uname -r)) has no binfmt_misc for a user namespace (Linux 6.7+)" >&2
  exit 77
}
for processor in "${processors[@]}"; do
  rule "$processor" > /proc/sys/fs/binfmt_misc/register || {
    echo "skipped: qemu-$processor could not be registered in the namespace's binfmt_misc" >&2
    exit 77
  }
done
unset CGICLOCK_IN_FOREIGN_NAMESPACE
exec "$@"
