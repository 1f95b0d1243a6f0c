#!/usr/bin/env bash
# The package built as Debian's builders build it, for each release its users run: in a clean
# build tree of the release holding the Build-Depends alone (tests/package/trees.sh), as an
# unprivileged user, with no network, from a fresh clone of the repository's committed state.
# For each release: two builds in different folders give the same .deb byte for byte; the build
# is free of compiler warnings; Built-Using names the libraries' sources; that release's lintian,
# pedantic, has nothing to say. On testing, the whole source tree, tests included, also compiles
# warning-free with its compiler (the newest), and so does each header alone: a missing include
# shows there first. Each release's .deb is left in OUT/RELEASE/ for the tests after it.
#   tests/package/debian_releases_test.sh OUT [RELEASE...]   (root; skips, exit 77, where it
#   cannot run). RELEASE: debian13, debian12 or testing; all three by default.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
out=${1:?OUT}
shift
releases=("$@")
[[ $# -gt 0 ]] || releases=(debian13 debian12 testing)
[[ $(id -u) -eq 0 ]] || skip "it makes Debian trees and namespaces: root only"
command -v mmdebstrap > /dev/null || skip "mmdebstrap is not installed"
unshare --mount --net true 2> /dev/null || skip "it cannot make namespaces of its own here"
work=$(work_folder releases)
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 143' TERM INT
git clone -q "$repo" "$work/source"
version=$(dpkg-parsechangelog -l "$work/source/debian/changelog" -S Version)

passed=0 failed=0
check() {
  local what=$1
  shift
  if ("$@"); then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

# build RELEASE TREE DIR: dpkg-buildpackage as the tree's builder, the source at DIR in the tree;
# the layer (every file the build wrote) in $work/RELEASE-N, its log in $layer.log.
build() {
  local release=$1 tree=$2 dir=$3
  layer=$work/$release-$(basename "$(dirname "$dir")")
  mkdir -p "$layer/upper$dir"
  cp -a "$work/source/." "$layer/upper$dir"
  chown -R 2000:2000 "$layer/upper/build"
  timeout 1200 "$here/in_tree.sh" "$tree" "$layer" builder \
    bash -c "cd $dir && dpkg-buildpackage -us -uc -b" > "$layer.log" 2>&1
}
built_deb() { echo "$1/upper$(dirname "$2")/cgiclock_${version}_amd64.deb"; }

reproducible_with_built_using() {
  local release=$1 tree deb_a deb_b built_using
  tree=$("$here/trees.sh" "$release" build) || return 1
  build "$release" "$tree" /build/a/cgiclock || { tail -30 "$layer.log"; return 1; }
  deb_a=$(built_deb "$layer" /build/a/cgiclock)
  local log_a=$layer.log
  build "$release" "$tree" /build/elsewhere/b/cgiclock || { tail -30 "$layer.log"; return 1; }
  deb_b=$(built_deb "$layer" /build/elsewhere/b/cgiclock)
  cmp -s "$deb_a" "$deb_b" || { echo "two builds differ: $deb_a $deb_b"; return 1; }
  ! grep -E '^[^ ]+:[0-9]+(:[0-9]+)?: warning:' "$log_a" || { echo "the build warns"; return 1; }
  built_using=$(dpkg-deb -f "$deb_a" Built-Using)
  [[ $built_using == *"glibc (= "* && $built_using =~ gcc-[0-9]+\ \(=\  ]] ||
    { echo "Built-Using: '$built_using'"; return 1; }
  echo "$release: built twice, the same .deb; Built-Using: $built_using"
  mkdir -p "$out/$release" &&
  cp "$deb_a" "$(dirname "$deb_a")"/cgiclock_*.changes "$(dirname "$deb_a")"/cgiclock_*.buildinfo \
    "$out/$release/"
}

# Lintian of the release, on the release's build, as a user; its own temporary files apart.
lintian_is_silent() {
  local release=$1 tree layer=$work/$release-lintian
  tree=$("$here/trees.sh" "$release" lintian) || return 1
  mkdir -p "$layer/upper/check"
  cp "$out/$release"/* "$layer/upper/check/"
  chmod -R a+rX "$layer/upper/check"
  timeout 600 "$here/in_tree.sh" "$tree" "$layer" nobody bash -c \
    'echo "lintian $(lintian --version | cut -d" " -f2)"; cd /tmp &&
     lintian --pedantic --display-info --fail-on error,warning,info,pedantic /check/*.changes' \
    > "$layer.log" 2>&1 || { cat "$layer.log"; return 1; }
  [[ $(wc -l < "$layer.log") -eq 1 ]] || { cat "$layer.log"; return 1; }
  echo "$release: $(cat "$layer.log"), pedantic: nothing to report"
}

# The whole tree with the release's compiler, warnings as errors, and every header alone.
everything_compiles() {
  local release=$1 tree layer=$work/$release-dev
  tree=$("$here/trees.sh" "$release" dev) || return 1
  mkdir -p "$layer/upper/build"
  cp -a "$work/source" "$layer/upper/build/"
  chown -R 2000:2000 "$layer/upper/build"
  timeout 1200 "$here/in_tree.sh" "$tree" "$layer" builder bash -c '
    set -e
    cd /build/source
    echo "$(g++ --version | head -1)"
    cmake -S . -B /build/out -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror \
      -DCMAKE_C_FLAGS=-Werror > /dev/null
    ninja -C /build/out > /build/ninja.log 2>&1 || { tail -40 /build/ninja.log; exit 1; }
    # The fuzzers, which the fuzz stage builds with clang, and every header alone.
    for source in fuzz/*.cpp; do
      g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -Isrc -Itests/support -Ifuzz "$source" ||
        { echo "$source does not compile"; exit 1; }
    done
    for header in $(find src tests fuzz -name "*.h"); do
      case $header in src/platform/win32/*) continue ;; esac
      echo "#include \"$header\"" | g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -x c++ \
        -I. -Isrc -Itests/support -Ifuzz - || { echo "$header does not compile alone"; exit 1; }
    done
  ' > "$layer.log" 2>&1 || { cat "$layer.log"; return 1; }
  echo "$release: $(head -1 "$layer.log"): every source, fuzzers and each header alone included,"
  echo "compiles warning-free"
}

for release in "${releases[@]}"; do
  echo "== $release"
  check "$release: two builds the same, warning-free, Built-Using filled" \
    reproducible_with_built_using "$release"
  if [[ -f $out/$release/cgiclock_${version}_amd64.deb ]]; then
    check "$release: its lintian, pedantic" lintian_is_silent "$release"
  fi
done
if [[ " ${releases[*]} " == *" testing "* ]]; then
  check "testing: the whole tree and each header compile warning-free" everything_compiles testing
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
