#!/usr/bin/env bash
# Fails when the binary's dynamic section names a shared library other than the C library and
# its loader.
set -euo pipefail
binary=$1
if [[ ${2:-0} == 1 ]]; then
  echo "skipped: a sanitized build loads the sanitizer runtimes"
  exit 77
fi
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
unexpected=$(grep -v -E '^(libc\.so\.6|ld-linux-x86-64\.so\.2)$' <<<"$needed" || true)
if [[ -n $unexpected ]]; then
  echo "$binary needs shared libraries besides the C library:" $unexpected >&2
  exit 1
fi
grep -q '^libc\.so\.6$' <<<"$needed" || { echo "$binary: no libc.so.6 in its dynamic section" >&2; exit 1; }
echo "needs: $needed"
