#!/usr/bin/env bash
# Debian's multiwatch between a supervisor and the responders: which signal its --signal option
# really delivers (Debian's passes another on than it is given), that the option the package's
# service, its init script and docs/servers/multiwatch.sh use delivers one the responder takes
# as a graceful stop, and that stopping multiwatch so stops them: a request half sent at the
# stop is answered, and every process ends with 0.
#   tests/e2e/multiwatch_test.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
program=$1
work=$(mktemp -d)
supervisor=
cleanup() {
  [[ -z $supervisor ]] || kill -9 "$supervisor" 2> /dev/null || true
  pkill -9 -P "$supervisor" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The stop signals the responder takes as a graceful stop.
graceful=" TERM INT HUP QUIT "

# A child that writes the name of the signal it gets.
cat > "$work/probe" << 'PROBE'
#!/bin/bash
sleeper=
for signal in HUP INT QUIT TERM USR1 USR2 ILL TRAP; do
  trap "kill \$sleeper; echo $signal > $PROBE_OUT; exit 0" "$signal"
done
touch "$PROBE_OUT.ready"
while :; do
  sleep 60 &
  sleeper=$!
  wait "$sleeper" || true
done
PROBE
chmod 755 "$work/probe"
# delivered SIGNAL: what multiwatch --signal=SIGNAL sends its children when it is stopped. (Not
# HUP: Debian's passes that on as no signal at all, and its child keeps running.)
delivered() {
  local out=$work/got-$1
  PROBE_OUT=$out multiwatch -f 1 --signal="$1" -- "$work/probe" > /dev/null 2>&1 &
  supervisor=$!
  wait_until "multiwatch --signal=$1 did not start its child" test -e "$out.ready"
  kill -TERM "$supervisor"
  wait "$supervisor" || true
  supervisor=
  cat "$out"
}
declare -A got
for signal in INT QUIT TERM USR1; do got[$signal]=$(delivered "$signal"); done
echo "multiwatch --signal= INT QUIT TERM USR1 delivers ${got[INT]} ${got[QUIT]} ${got[TERM]} ${got[USR1]}"

# The option each of the package's and the docs' multiwatch lines gives.
for file in debian/cgiclock.service debian/cgiclock.init docs/servers/multiwatch.sh; do
  option=$(grep -o -- '--signal=[A-Z0-9]*' "$repo/$file" | sort -u)
  [[ $(wc -l <<< "$option") -eq 1 ]] || fail "$file: not one --signal option: $option"
  signal=${option#--signal=}
  [[ -n ${got[$signal]:-} ]] || fail "$file: --signal=$signal is not one this test measured"
  [[ $graceful == *" ${got[$signal]} "* ]] ||
    fail "$file: --signal=$signal delivers $signal as ${got[$signal]}, which is no graceful stop"
  echo "$file: --signal=$signal delivers ${got[$signal]}, a graceful stop"
done

# The responders under multiwatch as the service runs them, stopped as systemd stops it.
socket=$work/socket
spawn-fcgi -n -s "$socket" -- /usr/bin/multiwatch -f 2 --signal=TERM -- "$program" \
  > "$work/multiwatch.log" 2>&1 &
supervisor=$!
serving() {
  kill -0 "$supervisor" 2> /dev/null || fail "multiwatch ended: $(cat "$work/multiwatch.log")"
  [[ -S $socket && $(pgrep -c -P "$supervisor" || true) -eq 2 ]]
}
wait_until "multiwatch did not start two responders" serving
responders=$(pgrep -P "$supervisor")
exec {reply}< <(fastcgi_stop_client "$socket")
read -r line <&"$reply"
[[ $line == ready ]] || fail "the client on the socket: $line"
kill -TERM "$supervisor"
read -r line <&"$reply" || true
exec {reply}<&-
[[ $line == answered ]] || fail "a request half sent when multiwatch was stopped: $line"
status=0
wait "$supervisor" || status=$?
supervisor=
[[ $status -eq 0 ]] || fail "multiwatch ended with $status: $(cat "$work/multiwatch.log")"
for pid in $responders; do
  ! kill -0 "$pid" 2> /dev/null || fail "responder $pid still runs after multiwatch ended"
done
echo "multiwatch stopped: a request half sent answered, the responders and multiwatch ended with 0"
