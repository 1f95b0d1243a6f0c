#!/usr/bin/env bash
# The release binary under Valgrind's memcheck: a page under C and ja_JP.UTF-8, and the failure
# road with standard output closed and full. Any memory error or definite leak fails.
#   tests/page/memcheck.sh PROGRAM
set -euo pipefail
program=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# check NAME EXPECTED_STATUS OUTPUT LOCALE: OUTPUT is a file, or "closed".
check() {
  local name=$1 expected_status=$2 output=$3 locale=$4 status=0
  local run=(env LANG="$locale" valgrind --quiet --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite "$program")
  if [[ $output == closed ]]; then
    "${run[@]}" >&- 2> "$log" || status=$?
  else
    "${run[@]}" > "$output" 2> "$log" || status=$?
  fi
  if [[ $status -ne $expected_status ]]; then
    echo "FAIL: $name: status $status, expected $expected_status" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$name: clean, status $status"
}

check "page under C" 0 /dev/null C
check "page under ja_JP.UTF-8" 0 /dev/null ja_JP.UTF-8
check "standard output closed" 217 closed C
check "standard output full" 217 /dev/full C
echo "1 passed, 0 failed"
