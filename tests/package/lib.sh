# Shared by the package tests.

# build_package REPO DIR [OPTION...]: the package built as Debian builds one, from a fresh clone
# of REPO's committed state in DIR/source, with dpkg-buildpackage's further options; its path in
# $deb.
build_package() {
  local repo=$1 dir=$2
  shift 2
  git clone -q "$repo" "$dir/source"
  (cd "$dir/source" && dpkg-buildpackage -us -uc -b "$@" > "$dir/build.log" 2>&1) ||
    fail "dpkg-buildpackage: $(tail -30 "$dir/build.log")"
  deb=$(echo "$dir"/cgiclock_*.deb)
  [[ -f $deb ]] || fail "no package was built"
}

# work_folder NAME: a new folder for this run's files, ${TMPDIR:-/tmp}/cgiclock-NAME.PID; first
# removes those that runs of NAME which were cut (their process gone) left behind.
work_folder() {
  local old
  for old in "${TMPDIR:-/tmp}/cgiclock-$1".*; do
    [[ -d $old ]] && ! kill -0 "${old##*.}" 2> /dev/null && rm -rf --one-file-system "$old"
  done
  mkdir -m 755 "${TMPDIR:-/tmp}/cgiclock-$1.$$"
  echo "${TMPDIR:-/tmp}/cgiclock-$1.$$"
}

# skip REASON: the test cannot run here; says why, and counts itself skipped (exit 77).
skip() {
  echo "skipped: $1"
  echo "0 passed, 0 failed, 1 skipped"
  exit 77
}
