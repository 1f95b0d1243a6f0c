#!/usr/bin/env bash
# The 32-bit Windows build under Wine: its imports, the page, write failures, faults and the
# locale formats that Wine's own locale service gives.
#   tests/windows/wine_test.sh BUILD_DIR   (the windows preset's build folder)
set -euo pipefail
here=$(dirname "$0")
source "$here/../e2e/lib.sh"
build=$1
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

dlls=$(i686-w64-mingw32-objdump -p "$build/cgiclock.exe" | sed -n 's/.*DLL Name: //p' | sort -u | tr '\n' ' ')
[[ $dlls == "KERNEL32.dll msvcrt.dll " ]] || fail "cgiclock.exe imports $dlls"
ok "a 32-bit console program that imports only $dlls"

wineboot --init > /dev/null 2>&1 || true

status=0
LANG=en_US.UTF-8 wine "$build/cgiclock.exe" > "$work/page" 2> "$work/err" || status=$?
[[ $status -eq 0 ]] || fail "the page exits with $status"
[[ $(head -c 27 "$work/page") == $'content-type: text/html\r\n\r' ]] || fail "header block: $(head -2 "$work/page")"
sed '1,2d' "$work/page" > "$work/body"
# Wine's English (United States): "M/d/yyyy" and an hour without a leading zero.
check_body "$work/body" '^[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}( [0-9]{1,2}:[0-9]{2}:[0-9]{2})?$'
ok "the page, byte for byte but its date line: $(sed -n 16p "$work/page" | tr -d '\r')"

# The locale items Wine reports for a few locales shape the date line.
for entry in 'de_DE.UTF-8|^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$' \
             'ja_JP.UTF-8|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}$'; do
  locale=${entry%%|*} form=${entry#*|}
  line=$(LANG=$locale wine "$build/cgiclock.exe" 2>/dev/null | sed -n 16p | tr -d '\r')
  [[ $line =~ $form ]] || fail "under $locale the date line is '$line'"
  ok "under $locale: $line"
done

# A reader that is gone before the first byte, and a full device.
status=$(LANG=C bash -c 'wine "$0" 2>/dev/null | (exec 0<&-; sleep 3); echo "${PIPESTATUS[0]}"' "$build/cgiclock.exe")
[[ $status -eq 217 ]] || fail "into a closed pipe the status is $status"
ok "a reader that hung up: status 217"
status=0
wine "$build/cgiclock.exe" > /dev/full 2>/dev/null || status=$?
[[ $status -eq 217 ]] || fail "into /dev/full the status is $status"
ok "a full device: status 217"

# Faults end in their reports, with addresses of 8 hexadecimal digits.
for entry in "null-read|EAccessViolation : Access violation" "divide|EDivByZero : Division by zero" \
             "overflow|Exception : Unknown Run-Time error : 202" \
             "convert-error|EConvertError : Illegal character in format string"; do
  mode=${entry%%|*} expected=${entry#*|}
  status=0
  wine "$build/fault_program.exe" "$mode" > "$work/fault" 2>/dev/null || status=$?
  [[ $status -eq 217 ]] || fail "$mode: status $status"
  grep -q $'^An unhandled exception occurred at \$[0-9A-F]\{8\} :\r$' "$work/fault" || fail "$mode: $(cat "$work/fault")"
  grep -q "^$expected"$'\r$' "$work/fault" || fail "$mode: no '$expected' in $(cat "$work/fault")"
  ok "$mode: $expected, status 217"
done
# The page routine's source lines, from the executable's own line information.
line=$(grep -n 'm == "datetime-fault"' "$here/../runtime/fault_program.cpp" | cut -d: -f1)
wine "$build/fault_program.exe" datetime-fault > "$work/fault" 2>/dev/null || true
grep -q "^  \$[0-9A-F]\{8\}  main,  line $line of fault_program.cpp"$'\r$' "$work/fault" ||
  fail "datetime-fault: no caller line for line $line: $(cat "$work/fault")"
ok "a fault in the formatter leads back to main, line $line of fault_program.cpp"
# Era letters. Wine has no Japanese alternate calendar: for "yy" it gives the Gregorian year and
# for "gg" the name of the Gregorian era, in the locale's code page (932). What is tested is
# what the program makes of that: "g" is the first character of the name, a double-byte one;
# "e" and "ee" the two-digit year, "eee" four digits. Korean shows no era name; English none.
era=$(LANG=ja_JP.UTF-8 wine "$build/era_probe.exe" 2>/dev/null | tr -d '\r')
IFS='|' read -r g gg e ee eee <<< "$era"
hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
[[ $(hex "$g") =~ ^[89a-f][0-9a-f]{3}$ && $(hex "$gg") == "$(hex "$g")"* && $e == 24 && $ee == 24 &&
  $eee == 2024 ]] ||
  fail "Japanese era letters: $(od -An -tx1 <<< "$era")"
ok "Japanese era letters under Wine: $(iconv -f CP932 -t UTF-8 <<< "$era" 2>/dev/null || echo "$era")"
for entry in "ko_KR.UTF-8|g|g|24|24|2024" "en_US.UTF-8|g|g|e|e|e"; do
  locale=${entry%%|*} expected=${entry#*|}
  era=$(LANG=$locale wine "$build/era_probe.exe" 2>/dev/null | tr -d '\r')
  [[ $era == "$expected" ]] || fail "$locale era letters: $era"
  ok "$locale era letters: $era"
done
echo "$passed passed, 0 failed"
