#!/usr/bin/env bash
# cgiclock behind lighttpd, started as scripts/serve starts it.
#   tests/e2e/lighttpd_test.sh PROGRAM
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
program=$1
work=$(mktemp -d)
servers=()
trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

port=$(free_port)
"$here/../../scripts/cgi-server" "$program" --port "$port" > "$work/server.log" 2>&1 &
servers+=($!)
de_port=$(free_port)
"$here/../../scripts/cgi-server" "$program" --port "$de_port" --env LANG=de_DE.UTF-8 \
  > "$work/server-de.log" 2>&1 &
servers+=($!)
wait_for_port "$port" "${servers[0]}" "$work/server.log"
wait_for_port "$de_port" "${servers[1]}" "$work/server-de.log"
url="http://127.0.0.1:$port/"

check_page "$url" "$work" "$C_DATE"
echo "page served with status 200 and text/html"

check_any_request "$url" "$work" "$C_DATE"
echo "every request method, query, body and header gives the same page"

curl -s -o "$work/page-de" "http://127.0.0.1:$de_port/"
check_body "$work/page-de" "$DE_DATE"
echo "the locale set in the server's configuration shows: $(sed -n 14p "$work/page-de")"

check_concurrent_load "$url" "$work" "$C_DATE"
check_client_hang_up "$port" / "$work" "$C_DATE"
echo "a client that hangs up leaves the server serving"

if "$here/../../scripts/cgi-server" "$program" --port "$port" 2> "$work/in-use"; then
  fail "a second server on a port in use started"
fi
[[ $(wc -l < "$work/in-use") -eq 1 ]] || fail "a port in use gives more than one line: $(cat "$work/in-use")"
echo "a port in use: $(cat "$work/in-use")"
echo "1 passed, 0 failed"
