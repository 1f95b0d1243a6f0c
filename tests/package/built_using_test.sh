#!/usr/bin/env bash
# Built-Using, as debian/rules fills it: from the compiler CMake's cache names, whatever type the
# cache gives the entry (CMake 3 writes FILEPATH, CMake 4 STRING), and a build that cannot tell
# the libraries' sources fails rather than ship an empty field. dh_gencontrol is a stand-in that
# prints what it is given.
#   tests/package/built_using_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$repo/debian" "$work/debian"
mkdir "$work/bin" "$work/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
printf '#!/bin/sh\necho "$@"\n' > "$work/bin/dh_gencontrol"
chmod 755 "$work/bin/dh_gencontrol"
cache=$work/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/CMakeCache.txt
gencontrol() { (cd "$work" && PATH=$work/bin:$PATH make -s -f debian/rules override_dh_gencontrol); }

compiler=$(command -v g++)
for type in FILEPATH STRING; do
  echo "CMAKE_CXX_COMPILER:$type=$compiler" > "$cache"
  given=$(gencontrol 2> "$work/err") || fail "$type: $(cat "$work/err")"
  [[ $given =~ -Vcgiclock:Built-Using=.*gcc-[0-9]+\ \(=\ .*glibc\ \(=\  ]] ||
    fail "$type: dh_gencontrol was given '$given'"
done
echo "the cache's compiler as FILEPATH or STRING: Built-Using names gcc and glibc"

# No compiler in the cache, and one that links no C library: the step fails.
echo "CMAKE_C_COMPILER:FILEPATH=$compiler" > "$cache"
! gencontrol > /dev/null 2>&1 || fail "a cache without the C++ compiler gave Built-Using"
printf '#!/bin/sh\necho libc.a\n' > "$work/bin/no-libraries"
chmod 755 "$work/bin/no-libraries"
echo "CMAKE_CXX_COMPILER:FILEPATH=$work/bin/no-libraries" > "$cache"
! gencontrol > /dev/null 2>&1 || fail "a compiler that links no C library gave Built-Using"
echo "without a compiler, or with one that links no C library, the step fails"
echo "1 passed, 0 failed"
