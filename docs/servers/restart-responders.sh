#!/bin/sh
# Restarts the responders under a supervisor one at a time (a new binary, a new locale), so that
# the others accept meanwhile: each is sent TERM (it answers what it received, then ends), and
# the next only once the supervisor has started its successor. For multiwatch, as multiwatch.sh
# and the package's service run it (systemctl reload cgiclock, service cgiclock reload).
#   restart-responders.sh SUPERVISOR_PID
set -eu
supervisor=${1:-}
# Only a supervisor's children are signalled: never those of another process.
[ -n "$supervisor" ] && [ "$(ps -o comm= -p "$supervisor")" = multiwatch ] ||
	{ echo "restart-responders: $supervisor is no multiwatch process" >&2; exit 2; }
responders() { pgrep -P "$supervisor" || true; }
count=$(responders | wc -l)
for responder in $(responders); do
	kill -TERM "$responder" 2>/dev/null || continue
	while kill -0 "$responder" 2>/dev/null || [ "$(responders | wc -l)" -lt "$count" ]; do
		kill -0 "$supervisor" 2>/dev/null || { echo "restart-responders: the supervisor ended" >&2; exit 1; }
		sleep 0.1
	done
done
