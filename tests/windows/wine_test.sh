#!/usr/bin/env bash
# The Windows builds under Wine: each one's file type and imports, then what the Linux tests
# check of the program: the page and nothing on standard error, the locale formats Wine gives,
# a reader that is gone and a full device, a write failed on purpose with its report, every
# fault mode of the test program with its report, and the era letters. One Wine prefix serves
# the whole stage. Where the kernel runs no 32-bit programs, the stage runs in a namespace of its
# own whose binfmt_misc starts them under qemu-i386; the 32-bit build's behaviour is skipped, and
# said so, only where neither can be had.
#   tests/windows/wine_test.sh FAIL_WRITE BUILD_DIR...
#     FAIL_WRITE: the release build's tests/fail_write; BUILD_DIR: a windows or windows-x64 build
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail_write=$1
shift
# Whether this kernel runs 32-bit programs at all (Wine's own 32-bit loader is one).
runs_32_bit() { /usr/lib/wine/wine --version > /dev/null 2>&1; }
foreign_programs=$here/../support/foreign_programs.sh
if [[ -z ${CGICLOCK_I386_EMULATED:-} ]] && ! runs_32_bit && "$foreign_programs" i386 -- true; then
  CGICLOCK_I386_EMULATED=1 exec "$foreign_programs" i386 -- "$0" "$fail_write" "$@"
fi
work=$(mktemp -d)
# The prefix and the server's socket folder in the test's own folder, which goes at the end.
export WINEPREFIX=$work/prefix WINEDEBUG=-all TMPDIR=$work
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
passed=0 failed=0 skipped=0

# check [--alone] NAME COMMAND...: one check, counted; the command says what went wrong on
# failure. Checks run side by side, as many as the machine has processors (Wine's start-up is
# slow, the more under qemu-i386), each in its own folder, which it knows as $work; their lines
# are printed in order. A Wine program started under another locale than the prefix's last one
# rewrites the prefix's locale settings, which the programs running beside it read: the checks run
# under en_US.UTF-8 side by side, and one under another locale (--alone) while no other runs.
export LANG=en_US.UTF-8
parallel=$(nproc)
results=() checks=0
check() {
  local lock=-s
  [[ $1 == --alone ]] && { lock=-x; shift; }
  local name=$1
  shift
  checks=$((checks + 1))
  local result=$work/result.$checks
  results+=("$result")
  (
    exec 9> "$work/locale.lock"
    flock "$lock" 9
    work=$work/check.$checks
    mkdir "$work"
    if message=$("$@" 2>&1); then
      echo "ok: $name${message:+: $message}"
    else
      echo "FAIL: $name: $message"
    fi > "$result"
  ) &
  while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do wait -n; done
}
# Waits for the checks started, and prints and counts what they found.
report_checks() {
  wait
  local result
  for result in "${results[@]}"; do
    cat "$result"
    if grep -q '^ok: ' "$result"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  done
  results=()
}
problem() { echo "$*"; exit 1; }

response_source=$here/../../src/page/response.cpp
fault_source=$here/../runtime/fault_program.cpp
source "$here/../e2e/lib.sh"  # check_body
set +e  # every check is counted, failed or not

# run WINE EXE OUT ERR [ARGUMENT...]: the exit status of the program.
run() {
  local wine=$1 exe=$2 out=$3 err=$4
  shift 4
  local status=0
  "$wine" "$exe" "$@" > "$out" 2> "$err" || status=$?
  return "$status"
}

lines_of() { tr -d '\r' < "$1"; }
# The address in a report headline: $ and the hexadecimal digits.
headline_address() { grep -o '\$[0-9A-F]*' <<< "$1" | head -1; }
# The unhandled-exception report from its headline on: HEADLINE CLASS_LINE EXPECTED_CLASS
# FIRST_BACKTRACE_LINE LAST_LINE. The headline carries the raise address, of the build's width,
# and the first backtrace line starts with it; the report ends with an empty line.
check_report() {
  local headline=$1 class=$2 expected_class=$3 backtrace=$4 last=$5 address
  address=$(headline_address "$headline")
  [[ $headline == "An unhandled exception occurred at $address :" && ${#address} -eq $((digits + 1)) ]] ||
    problem "headline: $headline"
  [[ $class == "$expected_class" ]] || problem "class and message: $class"
  [[ $backtrace == "  $address"* ]] || problem "first backtrace line: $backtrace"
  [[ -z $last ]] || problem "no empty last line"
}

check_file_type() {
  local exe=$1 format=$2 objdump=$3
  local type headers dlls
  type=$(file -b "$exe")
  [[ $type == "$format executable (console)"* ]] || problem "file type: $type"
  headers=$("$objdump" -p "$exe")
  grep -q $'^Subsystem\t\t00000003\t(Windows CUI)$' <<< "$headers" || problem "not a console program"
  dlls=$(sed -n 's/.*DLL Name: //p' <<< "$headers" | sort -u | tr '\n' ' ')
  [[ $dlls == "KERNEL32.dll msvcrt.dll " ]] || problem "imports $dlls"
  # Emulated thread-local storage allocates at its first use, and aborts when that fails: the
  # program keeps none (the C++ runtime's exception globals, used only by a C++ throw, remain).
  local emulated
  emulated=$("${objdump%objdump}nm" "$exe" | grep -o '__emutls_v\.[A-Za-z0-9_]*' | grep -v get_global)
  [[ -z $emulated ]] || problem "emulated thread-local storage: $emulated"
  echo "$format console program importing ${dlls% }"
}

check_page() {
  local status=0
  run "$wine" "$build/cgiclock.exe" "$work/page" "$work/err" || status=$?
  [[ $status -eq 0 ]] || problem "status $status"
  [[ ! -s $work/err ]] || problem "standard error: $(head -3 "$work/err")"
  [[ $(head -c 27 "$work/page") == $'content-type: text/html\r\n\r' ]] || problem "header: $(head -2 "$work/page")"
  sed '1,2d' "$work/page" > "$work/body"
  # Wine's English (United States): "M/d/yyyy" and an hour without a leading zero.
  (check_body "$work/body" '^[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}( [0-9]{1,2}:[0-9]{2}:[0-9]{2})?$') ||
    return 1
  echo "$(sed -n 16p "$work/page" | tr -d '\r')"
}

# check_locale LOCALE DATE TIME: the date line under LOCALE is the run's date as date(1) writes
# DATE (at either end of the run, which may pass midnight), then a time that TIME matches (none
# at midnight itself). The date exactly: Wine's German and Japanese patterns ("d.M.yyyy",
# "yyyy/M/d") write no leading zero, which only a day or month below 10 shows.
check_locale() {
  local locale=$1 date_form=$2 time_form=$3 line before after
  before=$(date +"$date_form")
  line=$(LANG=$locale "$wine" "$build/cgiclock.exe" 2>/dev/null | sed -n 16p | tr -d '\r')
  after=$(date +"$date_form")
  [[ (${line%% *} == "$before" || ${line%% *} == "$after") &&
    ($line != *' '* || ${line#* } =~ ^$time_form$) ]] || problem "the date line is '$line'"
  echo "$line"
}

check_unwritable() {
  local kind=$1 status=0
  case $kind in
    # A pipe whose reader is closed before the program starts.
    closed-pipe) perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV' \
                   "$wine" "$build/cgiclock.exe" 2> "$work/err" || status=$? ;;
    full-device) "$wine" "$build/cgiclock.exe" > /dev/full 2> "$work/err" || status=$? ;;
  esac
  [[ $status -eq 217 ]] || problem "status $status"
  [[ ! -s $work/err ]] || problem "standard error: $(head -3 "$work/err")"
}

# The k-th line's write fails: lines 1 to k-1, then the four-line report naming that page
# line's source line.
check_failed_write() {
  local k=$1 status=0 expected_line
  expected_line=$(grep -n '^  PAGE_LINE(' "$response_source" | sed -n "${k}p" | cut -d: -f1)
  : > "$work/out"
  "$fail_write" "$k" "$work/out" "$wine" "$build/cgiclock.exe" > "$work/out" 2> "$work/err" || status=$?
  [[ $status -eq 217 ]] || problem "status $status"
  [[ ! -s $work/err ]] || problem "standard error: $(head -3 "$work/err")"
  mapfile -t lines < <(lines_of "$work/out")
  [[ ${#lines[@]} -eq $((k - 1 + 4)) ]] || problem "$((k - 1)) page lines and a report of 4: $(cat "$work/out")"
  local address
  address=$(headline_address "${lines[k - 1]}")
  check_report "${lines[k - 1]}" "${lines[k]}" "EInOutError : Disk Full" "${lines[k + 1]}" "${lines[k + 2]}"
  [[ ${lines[k + 1]} == "  $address  main,  line $expected_line of response.cpp" ]] ||
    problem "backtrace: ${lines[k + 1]}, not line $expected_line"
  echo "line $expected_line of response.cpp"
}

# An unhandled exception: headline, class and message, the raise address first in the
# backtrace, at most 16 callers, an empty line.
check_fault() {
  local mode=$1 expected=$2 status=0
  run "$wine" "$build/fault_program.exe" "$work/fault" "$work/err" "$mode" || status=$?
  [[ $status -eq 217 ]] || problem "status $status: $(lines_of "$work/fault")"
  [[ ! -s $work/err ]] || problem "standard error: $(head -3 "$work/err")"
  mapfile -t lines < <(lines_of "$work/fault")
  local address
  address=$(headline_address "${lines[1]:-}")
  [[ ${lines[0]} == "before the failure" ]] || problem "first line: ${lines[0]}"
  check_report "${lines[1]:-}" "${lines[2]:-}" "$expected" "${lines[3]:-}" "${lines[-1]:-}"
  [[ ${#lines[@]} -ge 5 && ${#lines[@]} -le $((1 + 4 + 16)) ]] || problem "${#lines[@]} lines"
  if [[ $mode == null-read || $mode == illegal ]]; then
    # The faulting instruction is in the page routine: its own line, not the one before.
    local own
    own=$(grep -n "m == \"$mode\"" "$fault_source" | cut -d: -f1)
    [[ ${lines[3]} == "  $address  main,  line $own of fault_program.cpp" ]] ||
      problem "the faulting instruction is not shown at line $own: ${lines[3]}"
  fi
  if [[ $mode == datetime-fault ]]; then
    local line
    line=$(grep -n 'm == "datetime-fault"' "$fault_source" | cut -d: -f1)
    [[ ${lines[-2]} == "  \$"*"  main,  line $line of fault_program.cpp" ]] ||
      problem "the last caller is not line $line of the page routine: ${lines[-2]}"
  fi
  echo "${lines[2]}, $((${#lines[@]} - 5)) callers"
}

# Before the hooks: the runtime-error report and the code itself as the status.
check_early_failure() {
  local mode=$1 code=$2 status=0
  run "$wine" "$build/fault_program.exe" "$work/fault" "$work/err" "$mode" || status=$?
  [[ $status -eq $code ]] || problem "status $status: $(lines_of "$work/fault")"
  [[ ! -s $work/err ]] || problem "standard error: $(head -3 "$work/err")"
  mapfile -t lines < <(lines_of "$work/fault")
  local address
  address=$(headline_address "${lines[0]:-}")
  [[ ${lines[0]} == "Runtime error $code at $address" && ${#address} -eq $((digits + 1)) ]] ||
    problem "headline: ${lines[0]}"
  [[ ${lines[1]} == "  $address" ]] || problem "first backtrace line: ${lines[1]}"
  [[ ${#lines[@]} -le $((2 + 9 + 1)) && -z ${lines[-1]} ]] || problem "${#lines[@]} lines"
  echo "Runtime error $code"
}

# Era letters of 2024-02-29. Wine has no Japanese alternate calendar: for "yy" it gives the
# Gregorian year and for "gg" the name of the Gregorian era. What is tested is what the program
# makes of that: the name in UTF-8 (converted from the service's UTF-16 at the platform
# boundary), "g" its first character, a three-byte one; "e" and "ee" the two-digit year, "eee"
# four digits. Korean shows no era name; English none.
check_era_letters() {
  local locale=$1 expected=$2 era
  era=$(LANG=$locale "$wine" "$build/era_probe.exe" 2>/dev/null | tr -d '\r')
  if [[ $locale == ja_JP* ]]; then
    local g gg e ee eee
    IFS='|' read -r g gg e ee eee <<< "$era"
    hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
    [[ $(hex "$g") =~ ^e[0-9a-f]{5}$ && $(hex "$gg") == "$(hex "$g")"* && $e == 24 &&
      $ee == 24 && $eee == 2024 ]] || problem "$(od -An -tx1 <<< "$era")"
    echo "$era"
  else
    [[ $era == "$expected" ]] || problem "$era"
    echo "$era"
  fi
}

behaviour_checks=(page de_DE ja_JP closed-pipe full-device write-1 write-5 write-16 write-18
                  null-read divide illegal overflow datetime-fault convert-error out-of-memory
                  fault-before-streams fault-before-hooks memory-before-hooks era-ja era-ko era-en)

prefix_ready=false
for build in "$@"; do
  if [[ $(file -b "$build/cgiclock.exe") == PE32+* ]]; then
    bits=64 digits=16 objdump=x86_64-w64-mingw32-objdump format=PE32+
    wine=/usr/lib/wine/wine64
    export WINELOADER=$wine
  else
    bits=32 digits=8 objdump=i686-w64-mingw32-objdump format=PE32
    wine=/usr/lib/wine/wine
    unset WINELOADER
  fi
  echo "== the ${bits}-bit build ($build)"
  check "file type and imports" check_file_type "$build/cgiclock.exe" "$format" "$objdump"
  report_checks
  if [[ $bits == 32 ]] && ! runs_32_bit; then
    echo "skipped: this kernel runs no 32-bit programs, nor can qemu-i386 start them here, so the ${#behaviour_checks[@]} behaviour checks of the 32-bit build"
    skipped=$((skipped + ${#behaviour_checks[@]}))
    continue
  fi
  [[ $bits == 32 && -n ${CGICLOCK_I386_EMULATED:-} ]] && echo "(32-bit programs under qemu-i386)"
  if ! $prefix_ready; then
    # One prefix for the stage, its server started once and kept running until the end; made by
    # the 64-bit loader where there is one, which runs natively.
    mkdir -p "$WINEPREFIX"
    wineserver -p
    if [[ -x /usr/lib/wine/wine64 ]]; then
      WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1
    else
      "$wine" wineboot --init > /dev/null 2>&1
    fi
    prefix_ready=true
  fi
  check "the page, byte for byte but its date line" check_page
  check --alone "under de_DE.UTF-8" check_locale de_DE.UTF-8 %-d.%-m.%Y '[0-9]{2}:[0-9]{2}:[0-9]{2}'
  check --alone "under ja_JP.UTF-8" check_locale ja_JP.UTF-8 %Y/%-m/%-d '[0-9]{1,2}:[0-9]{2}:[0-9]{2}'
  check "a reader gone before the first byte: status 217" check_unwritable closed-pipe
  check "a full device: status 217" check_unwritable full-device
  for k in 1 5 16 18; do
    check "page line $k fails: the report names its source line" check_failed_write "$k"
  done
  check "null-read" check_fault null-read "EAccessViolation : Access violation"
  # Two facts are the emulator's under qemu-i386. Its signal frame carries no trap number, by
  # which Wine tells an integer division by zero from a floating-point fault; and Wine reads the
  # callers through its server, which sees the emulator's memory, not the program's, at the
  # program's addresses, so the report ends at the faulting routine.
  if [[ $bits == 32 && -n ${CGICLOCK_I386_EMULATED:-} ]]; then
    echo "skipped: under qemu-i386, divide (Wine takes it for a floating-point fault there) and" \
      "datetime-fault's callers (Wine cannot read them there)"
    skipped=$((skipped + 2))
  else
    check "divide" check_fault divide "EDivByZero : Division by zero"
    check "datetime-fault leads back to the page routine" check_fault datetime-fault "EAccessViolation : Access violation"
  fi
  check "illegal" check_fault illegal "EAccessViolation : Access violation"
  check "overflow" check_fault overflow "Exception : Unknown Run-Time error : 202"
  check "convert-error" check_fault convert-error "EConvertError : Illegal character in format string"
  check "out-of-memory" check_fault out-of-memory "EOutOfMemory : Out of memory"
  check "a fault before the streams are bound" check_early_failure fault-before-streams 216
  check "a fault before the hooks" check_early_failure fault-before-hooks 216
  check "memory exhausted before the hooks" check_early_failure memory-before-hooks 203
  check --alone "Japanese era letters" check_era_letters ja_JP.UTF-8 ""
  check --alone "Korean era letters" check_era_letters ko_KR.UTF-8 "g|g|24|24|2024"
  check "English era letters" check_era_letters en_US.UTF-8 "g|g|e|e|e"
  report_checks
done
echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
