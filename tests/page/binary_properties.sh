#!/usr/bin/env bash
# The shipped binary's build properties, read from the file itself: hardened as Debian hardens
# its packages (position independent, RELRO with immediate binding, stack protector, fortified
# C library calls), no static initializer (nothing runs before program entry), and either a
# static PIE that loads nothing, or a dynamic one that loads nothing but the C library.
#   tests/page/binary_properties.sh BINARY STATIC(0|1) SANITIZED(0|1)
set -euo pipefail
binary=$1 static=$2 sanitized=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$(readelf -h -l -d -W "$binary")
symbols=$(nm "$binary")
grep -q 'Type: *DYN' <<< "$headers" || fail "not position independent: $(grep 'Type:' <<< "$headers")"
grep -q 'GNU_RELRO' <<< "$headers" || fail "no RELRO segment"
grep -q -E '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<< "$headers" || fail "no immediate binding"
grep -q -E ' __stack_chk_fail(@.*)?$' <<< "$symbols" || fail "no stack protector"
[[ $sanitized == 1 ]] || grep -q -E ' __[a-z]+_chk(@.*)?$' <<< "$symbols" || fail "no fortified calls"
initializers=$(grep -o '_GLOBAL__sub_I_[A-Za-z0-9_.]*' <<< "$symbols" || true)
[[ $sanitized == 1 || -z $initializers ]] || fail "static initializers run before entry: $initializers"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<< "$headers")
if [[ $static == 1 ]]; then
  ! grep -q 'INTERP' <<< "$headers" || fail "a static binary with a program interpreter"
  [[ -z $needed ]] || fail "a static binary that needs $needed"
  echo "a static PIE: loads nothing; RELRO, immediate binding, stack protector, fortified calls"
elif [[ $sanitized == 1 ]]; then
  echo "a sanitized build: PIE, RELRO, immediate binding, stack protector (it loads the sanitizer runtimes)"
else
  unexpected=$(grep -v -E '^(libc\.so\.6|ld-linux-x86-64\.so\.2)$' <<< "$needed" || true)
  [[ -z $unexpected ]] || fail "needs shared libraries besides the C library: $unexpected"
  echo "a PIE that needs only $(tr '\n' ' ' <<< "$needed"); RELRO, immediate binding, stack protector, fortified calls"
fi
echo "1 passed, 0 failed"
