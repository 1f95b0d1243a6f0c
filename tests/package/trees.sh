#!/usr/bin/env bash
# The clean Debian trees the package tests build and test in, made from the Debian archive by
# mmdebstrap once per machine and kept in a cache of their own (CGICLOCK_TEST_CACHE, by default
# /var/cache/cgiclock-tests; "rm -rf /var/cache/cgiclock-tests" removes it all). Each tree is
# made again when what it is made from changes (the way this script makes it, the Build-Depends,
# the packages the tests may install).
#   tests/package/trees.sh RELEASE KIND   prints the tree's path, making it first if need be
# RELEASE: debian12, debian13 or testing. KIND:
#   build    a build tree as Debian's builders use (variant buildd), with the Build-Depends alone
#            and an unprivileged user "builder"
#   dev      the build tree and GoogleTest: the whole source tree compiles in it, tests included
#   lintian  that release's lintian
#   testbed  a minimal tree that boots with systemd, holding a local repository (/srv/repo) of
#            everything the package and its tests depend on, its only apt source
# Runs as root (it makes trees that hold files of many owners).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
release=${1:?release} kind=${2:?kind}
cache=${CGICLOCK_TEST_CACHE:-/var/cache/cgiclock-tests}
case $release in
  debian12) suite=bookworm ;;
  debian13) suite=trixie ;;
  # The archive's testing suite may be a snapshot past its Release file's Valid-Until; its
  # signature is still checked.
  testing) suite=testing ;;
  *) echo "trees.sh: no release $release" >&2; exit 2 ;;
esac
[[ $(id -u) -eq 0 ]] || { echo "trees.sh: root only" >&2; exit 2; }

# The package's own dependencies and its tests' ("@" is the package), names alone.
depends() {
  {
    sed -n '/^Package: cgiclock/,/^$/s/^Depends://p' "$repo/debian/control"
    sed -n 's/^Depends://p' "$repo/debian/tests/control"
  } | tr ',' '\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//' | grep -v -e '^@$' -e '^\$' -e '^$' | sort -u
}
# What a tree is made from: when any of it changes, the tree is made again. The layout's number
# goes up whenever this script makes a tree another way.
layout=1
made_from() {
  echo "$layout $release $kind"
  case $kind in
    build | dev) sed -n '/^Build-Depends:/{:a;p;n;/^ /ba}' "$repo/debian/control" ;;
    testbed) depends ;;
  esac
}
key=$(made_from | sha256sum | cut -c1-16)
tree=$cache/$release/$kind
if [[ -f $tree.key && $(cat "$tree.key") == "$key" ]]; then
  echo "$tree"
  exit 0
fi
# mmdebstrap mounts the kernel's file systems in the tree it makes: in a mount namespace of its
# own they go with it, however it ends, and a removal never reaches through them.
if [[ -z ${TREES_NAMESPACE:-} ]]; then
  exec env TREES_NAMESPACE=1 unshare --mount --propagation private "$0" "$release" "$kind"
fi
rm -rf --one-file-system "$tree" "$tree.key" "$tree.new"
mkdir -p "$cache/$release/downloads"
# mmdebstrap's own temporary files in the cache, where a cut run's are found and removed.
for old in "$cache"/tmp.*; do
  [[ -d $old ]] && ! kill -0 "${old##*.}" 2> /dev/null && rm -rf --one-file-system "$old"
done
export TMPDIR=$cache/tmp.$$
mkdir -p "$TMPDIR"
trap 'rm -rf --one-file-system "$TMPDIR"' EXIT

# Packages are downloaded once for all of a release's trees.
options=(--aptopt='Acquire::Check-Valid-Until "false"' --skip=essential/unlink
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives/'
  --setup-hook="sync-in $cache/$release/downloads /var/cache/apt/archives/")
# After every other hook: what they downloaded is kept too.
keep=(--customize-hook="sync-out /var/cache/apt/archives $cache/$release/downloads")
case $kind in
  build | dev)
    extra=()
    [[ $kind == dev ]] && extra=(--include=libgtest-dev)
    mmdebstrap --quiet --variant=buildd "${options[@]}" "${extra[@]}" \
      --customize-hook='mkdir -p "$1/tmp/source/debian"' \
      --customize-hook="copy-in $repo/debian/control /tmp/source/debian" \
      --customize-hook='chroot "$1" apt-get build-dep -y -q /tmp/source > /dev/null' \
      --customize-hook='rm -rf "$1/tmp/source"' \
      --customize-hook='chroot "$1" useradd --create-home --uid 2000 --user-group builder' \
      "${keep[@]}" "$suite" "$tree.new" ;;
  lintian)
    mmdebstrap --quiet --variant=minbase --include=lintian "${options[@]}" "${keep[@]}" "$suite" "$tree.new" ;;
  testbed)
    # What the tests may install is downloaded (nothing of it installed), indexed as a flat
    # repository and made the tree's one source: the booted tree needs no network. apt-utils
    # too, which autopkgtest installs to index the package under test.
    mapfile -t packages < <(depends; echo apt-utils)
    mmdebstrap --quiet --variant=minbase --include=systemd-sysv "${options[@]}" \
      --customize-hook="chroot \"\$1\" apt-get install -y -q --download-only ${packages[*]} > /dev/null" \
      --customize-hook='mkdir -p "$1/srv/repo"' \
      --customize-hook='cp "$1"/var/cache/apt/archives/*.deb "$1/srv/repo/"' \
      --customize-hook='cd "$1/srv/repo" && apt-ftparchive packages . > Packages' \
      --customize-hook='rm -f "$1"/etc/apt/sources.list.d/* && echo "deb [trusted=yes] file:/srv/repo ./" > "$1/etc/apt/sources.list"' \
      --customize-hook='chroot "$1" apt-get update -q > /dev/null' \
      --skip=cleanup/apt/lists \
      "${keep[@]}" "$suite" "$tree.new" ;;
  *) echo "trees.sh: no kind $kind" >&2; exit 2 ;;
esac
mv "$tree.new" "$tree"
echo "$key" > "$tree.key"
echo "$tree"
