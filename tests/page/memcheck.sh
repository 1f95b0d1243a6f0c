#!/usr/bin/env bash
# The release binary under Valgrind's memcheck: a page under C and ja_JP.UTF-8, and the failure
# road with standard output closed and full. Any memory error or definite leak fails.
#   tests/page/memcheck.sh PROGRAM
set -euo pipefail
program=$1
check() {
  local name=$1 expected_status=$2
  shift 2
  local status=0
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    "$@" 2> "$log" || status=$?
  if [[ $status -ne $expected_status ]]; then
    echo "FAIL: $name: status $status, expected $expected_status" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$name: clean, status $status"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
check "page under C" 0 env LANG=C "$program" > /dev/null
check "page under ja_JP.UTF-8" 0 env LANG=ja_JP.UTF-8 "$program" > /dev/null
check "standard output closed" 217 "$program" >&-
check "standard output full" 217 "$program" > /dev/full
echo "1 passed, 0 failed"
