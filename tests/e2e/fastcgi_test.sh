#!/usr/bin/env bash
# cgiclock as a FastCGI responder behind a real web server on loopback: nginx with the socket
# prepared by spawn-fcgi, lighttpd's mod_fastcgi starting it itself (bin-path), or Apache's
# mod_fcgid. Status, content type and the whole body; requests of every kind; 10,000 requests
# from 16 clients, none lost; clients that hang up mid-response; and, where the socket is
# reachable, a client that sends malformed records without disturbing the others. Through nginx
# with two workers, 64 and then 256 clients at once, more than any fixed number of connections.
#   tests/e2e/fastcgi_test.sh nginx|lighttpd|apache PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
server_kind=$1
program=$2
work=$(mktemp -d)
chmod 755 "$work"  # the servers' workers may run as another user
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
install -m 755 "$program" "$work/cgiclock"
port=$(free_port)
socket=

case $server_kind in
  nginx)
    # As scripts/serve --fastcgi serves it: spawn-fcgi prepares the socket, nginx passes to it.
    LANG=C TZ=UTC "$here/../../scripts/fastcgi-server" "$work/cgiclock" --port "$port" --workers 2 \
      > "$work/error.log" 2>&1 &
    pids+=($!)
    url="http://127.0.0.1:$port/"
    ;;
  lighttpd)
    socket=$work/fcgi.sock
    cat > "$work/lighttpd.conf" <<CONF
server.modules = ("mod_fastcgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$work"
server.errorlog = "$work/error.log"
fastcgi.server = ("/" => ((
  "socket" => "$socket",
  "bin-path" => "$work/cgiclock",
  "bin-environment" => ("LANG" => "C", "TZ" => "UTC"),
  "max-procs" => 1,
  "check-local" => "disable"
)))
CONF
    lighttpd -D -f "$work/lighttpd.conf" &
    pids+=($!)
    socket=$socket-0  # lighttpd numbers the sockets of its processes
    url="http://127.0.0.1:$port/"
    ;;
  apache)
    mkdir -p "$work/fcgi" "$work/fcgid"
    mv "$work/cgiclock" "$work/fcgi/cgiclock"
    chown -R www-data "$work/fcgid"
    apache_config "$work" "$port" fcgid > "$work/apache.conf"
    cat >> "$work/apache.conf" <<CONF
FcgidIPCDir "$work/fcgid"
FcgidProcessTableFile "$work/fcgid/table"
FcgidInitialEnv LANG C
FcgidInitialEnv TZ UTC
FcgidMaxProcessesPerClass 2
Alias /fcgi/ "$work/fcgi/"
<Directory "$work/fcgi">
  Options +ExecCGI
  SetHandler fcgid-script
  Require all granted
</Directory>
CONF
    # A session of its own: on stopping, Apache signals its whole process group.
    setsid apache2 -f "$work/apache.conf" -DFOREGROUND &
    pids+=($!)
    url="http://127.0.0.1:$port/fcgi/cgiclock"
    ;;
  *) echo "usage: tests/e2e/fastcgi_test.sh nginx|lighttpd|apache PROGRAM" >&2; exit 2 ;;
esac
wait_for_port "$port" "${pids[-1]}" "$work/error.log"

check_page "$url" "$work" "$C_DATE" "$work/error.log"
echo "$server_kind: page served over FastCGI with status 200 and text/html"

check_any_request "$url" "$work" "$C_DATE"
echo "every request method, query, body and header gives the same page"

check_many_requests "$url" "$work" "$C_DATE" 10000 16
if [[ $server_kind == nginx ]]; then
  check_many_requests "$url" "$work" "$C_DATE" 2000 64
  check_many_requests "$url" "$work" "$C_DATE" 2560 256
fi
check_client_hang_up "$port" "${url#http://127.0.0.1:$port}" "$work" "$C_DATE"
echo "clients that hang up mid-response leave the responder serving"

# The responder's own socket, where a test can reach it.
[[ $server_kind == nginx ]] && socket=$(sed -n 's/^fastcgi-server: the responder listens on //p' "$work/error.log")
if [[ -n $socket ]]; then
  # A minute at most, far past any machine's need: a socket that never comes fails the test.
  for _ in $(seq 600); do [[ -S $socket ]] && break; sleep 0.1; done
  [[ -S $socket ]] || fail "the responder's socket $socket never appeared"
  # Another protocol version on the responder's own socket: that connection is closed, and the
  # responder goes on serving through the server.
  # The client keeps its side open: the end it sees must be the responder's close, with nothing
  # before it (the bound is far past any machine's need and decides nothing when all is well).
  python3 - "$socket" <<'CLIENT' || fail "the responder did not close a connection sending malformed records"
import socket, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[1])
client.settimeout(60)
client.sendall(bytes.fromhex("0201000100080000" "0001000000000000"))
answer = client.recv(4096)
sys.exit(0 if answer == b"" else f"a malformed record was answered: {answer!r}")
CLIENT
  check_many_requests "$url" "$work" "$C_DATE" 200 16
  echo "a client sending malformed records disturbs nobody"
fi
echo "1 passed, 0 failed"
