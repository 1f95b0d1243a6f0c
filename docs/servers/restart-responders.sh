#!/bin/sh
# Restarts the responders under a supervisor one at a time (a new binary, a new locale), so that
# the others accept meanwhile: each is sent TERM (it answers what it received, then ends), and
# the next only once the supervisor has started its successor. For multiwatch, as multiwatch.sh
# and the package's service run it (systemctl reload cgiclock, service cgiclock reload).
#   restart-responders.sh SUPERVISOR_PID
# It reads /proc with the shell's own commands and runs nothing else but sleep: it runs inside
# the service's sandbox, whose system-call filter ends tools that ask for more (ps, which may
# set a memory policy).
set -eu
supervisor=${1:-}
name=
case $supervisor in
	'' | *[!0-9]*) ;;
	*) { read -r name < "/proc/$supervisor/comm"; } 2> /dev/null || true ;;
esac
# Only a supervisor's children are signalled: never those of another process.
[ "$name" = multiwatch ] ||
	{ echo "restart-responders: $supervisor is no multiwatch process" >&2; exit 2; }

# The supervisor's running children, by the parent and state in each /proc/PID/stat (after the
# name, which ends with the line's last parenthesis).
responders() {
	for stat in /proc/[0-9]*/stat; do
		{ read -r line < "$stat"; } 2> /dev/null || continue
		# shellcheck disable=SC2086 # the fields, one word each
		set -- ${line##*) }
		[ "$2" = "$supervisor" ] && [ "$1" != Z ] || continue
		pid=${stat#/proc/}
		echo "${pid%/stat}"
	done
}
running() {
	# shellcheck disable=SC2046 # one word a responder
	set -- $(responders)
	echo $#
}

count=$(running)
for responder in $(responders); do
	kill -TERM "$responder" 2> /dev/null || continue
	while kill -0 "$responder" 2> /dev/null || [ "$(running)" -lt "$count" ]; do
		kill -0 "$supervisor" 2> /dev/null || { echo "restart-responders: the supervisor ended" >&2; exit 1; }
		sleep 0.1
	done
done
