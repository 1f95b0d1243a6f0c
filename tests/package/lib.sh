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

# check_lintian DIR: lintian, pedantic, has nothing to say of DIR's .changes but its own line on
# running as root. Its temporary files in DIR.
check_lintian() {
  local dir=$1
  TMPDIR=$dir lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    "$dir"/cgiclock_*.changes 2>&1 |
    grep -v 'running with root privileges is not recommended' > "$dir/lintian.log" || true
  [[ ${PIPESTATUS[0]} -eq 0 && ! -s $dir/lintian.log ]] || fail "lintian: $(cat "$dir/lintian.log")"
  echo "lintian, pedantic: nothing to report"
}

# check_packaged_program PROGRAM: the program in a package is a hardened static PIE with its
# symbol table and line tables, which its reports read, and no other debugging section.
check_packaged_program() {
  local program=$1 properties sections
  properties=$("$repo/tests/page/binary_properties.sh" "$program" 1 0 2>&1) ||
    fail "the packaged program: $properties"
  sections=$(readelf -SW "$program" | grep -oE '\.(debug_[a-z_]+|symtab)' | sort | paste -sd' ')
  [[ $sections == ".debug_line .debug_line_str .symtab" ]] ||
    fail "the packaged program's debugging sections: $sections"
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
