#!/usr/bin/env bash
# The arm64 package cross-built as Debian cross-builds (dpkg-buildpackage -a arm64 with the cross
# toolchain, every tool through its cross name), from a fresh clone: Built-Using names the cross
# toolchain's libraries, lintian is clean (pedantic tags included), the program is an AArch64
# hardened static PIE with its line tables; under qemu-user, in the test's own namespace, it
# writes the page and reports a failed write with its page line.
#   tests/package/cross_package_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
command -v aarch64-linux-gnu-g++ > /dev/null || skip "no cross compiler (crossbuild-essential-arm64)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_package "$repo" "$work" -a arm64
grep -q '^aarch64-linux-gnu-strip ' "$work/build.log" || fail "the build did not strip with the cross strip"
echo "built $(basename "$deb") from a fresh clone with the cross toolchain"

[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
# The C and C++ libraries linked in are the cross toolchain's, and come from its sources.
built_using=$(dpkg-deb -f "$deb" Built-Using)
[[ $built_using =~ ^cross-toolchain-base\ \(=\ [^\)]+\),\ gcc-[0-9]+-cross\ \(=\ [^\)]+\)$ ]] ||
  fail "Built-Using: '$built_using'"
echo "Built-Using: $built_using"

check_lintian "$work"

dpkg-deb -x "$deb" "$work/contents"
program=$work/contents/usr/lib/cgi-bin/cgiclock
[[ $(file -b "$program") == *"ARM aarch64"*"static-pie linked"* ]] || fail "the program: $(file -b "$program")"
check_packaged_program "$program"
echo "the packaged program: an AArch64 hardened static PIE, its symbol table and line tables alone kept"

# Run as a native program would be, through the namespace's binfmt_misc. The third write fails.
status=0
"$repo/tests/support/foreign_programs.sh" aarch64 -- bash -c '
  "$1" > "$2/page" && { strace -o /dev/null -e inject=write:error=EIO:when=3 "$1" > "$2/report" || true; }
' _ "$program" "$work" || status=$?
[[ $status -ne 77 ]] || skip "no namespace of its own to run the arm64 program in"
[[ $status -eq 0 ]] || fail "the packaged program under qemu-user: status $status"
sed '1,2d' "$work/page" > "$work/body"
check_body "$work/body" "$C_DATE"
grep -q -E 'main,  line [0-9]+ of response\.cpp' "$work/report" ||
  fail "the packaged program's report names no page line: $(cat "$work/report")"
echo "under qemu-user: the page, and a failed write's report naming its page line"
echo "1 passed, 0 failed"
