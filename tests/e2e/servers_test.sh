#!/usr/bin/env bash
# cgiclock behind a web server Debian ships, in the configuration docs/servers/ documents (the
# operator's guide's table of servers, docs/operating.md, points there): the test runs those very
# files, with its own paths and port in place of the installed ones. GET gives the page, with
# the locale the configuration sets in its date line; HEAD the header block alone, and the GET
# after it on the same connection the page; POSTs with bodies of 3 bytes, 12 KB and 100 KB the
# page every time, sent with their length and (where the server takes them) in chunks.
#   tests/e2e/servers_test.sh SERVER PROGRAM
# SERVER: apache-cgid apache-cgi lighttpd-cgi nginx-fcgiwrap busybox-httpd h2o-cgi python-http
#         nginx-fastcgi nginx-multiwatch lighttpd-fastcgi apache-fcgid apache-proxy-fcgi h2o-fastcgi
#         caddy haproxy
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
server=$1
program=$2
docs=$here/../../docs/servers
work=$(mktemp -d)
chmod 755 "$work"  # the servers' workers may run as another user
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
port=$(free_port)
mkdir -p "$work/cgi-bin" "$work/www"
install -m 755 "$program" "$work/cgi-bin/cgiclock"

# A documented file with the test's folders and port in place of the installed ones.
documented() {
  sed -e "s#/usr/lib/cgi-bin#$work/cgi-bin#g" -e "s#/run/lighttpd/#$work/#g" \
    -e "s#/run/#$work/#g" -e "s#/srv/clock#$work/www#g" -e "s#\b8080\b#$port#g" \
    -e "s#listen $port;#listen 127.0.0.1:$port;#" -e "s#bind :$port#bind 127.0.0.1:$port#" \
    "$docs/$1"
}

# A documented shell snippet: every line but the last run as it is, the last (the server, or
# the responder) in the background as a process of its own.
run_documented() {  # FILE [SED_EXPRESSION]: the last command run in the background, as it stands
  local commands last
  commands=$(documented "$1" | sed -e "${2:-}" | grep -v '^#')
  last=$(tail -1 <<< "$commands")
  bash -c "set -e; $(sed '$d' <<< "$commands")
$(sed -E 's/^(cd [^&]+ && )?/\1exec env /' <<< "$last")" > "$work/$1.log" 2>&1 &
  pids+=($!)
}

start_responder() {  # [SED_EXPRESSION [SOCKET]]: spawn-fcgi.sh with its socket options changed
  run_documented spawn-fcgi.sh "${1:-}"
  until [[ -S ${2:-$work/cgiclock.sock} ]]; do
    kill -0 "${pids[-1]}" 2>/dev/null || fail "the responder did not start: $(cat "$work/spawn-fcgi.sh.log")"
    sleep 0.1
  done
  # spawn-fcgi -n becomes the responder once it has given up root.
  until [[ $(ps -o comm= -p "${pids[-1]}") == cgiclock ]]; do
    kill -0 "${pids[-1]}" 2>/dev/null || fail "the responder ended: $(cat "$work/spawn-fcgi.sh.log")"
    sleep 0.1
  done
  [[ $(ps -o user= -p "${pids[-1]}") == nobody ]] || fail "the responder runs as $(ps -o user= -p "${pids[-1]}")"
}

# Two responders under multiwatch as docs/servers/multiwatch.sh keeps them, on the socket a web
# server on the same host passes to rather than a TCP port. The supervisor keeps the socket:
# one responder restarting, the other accepts.
start_supervised_responders() {
  run_documented multiwatch.sh "s#-a 0.0.0.0 -p 9000#-s $work/cgiclock.sock -M 0660 -U www-data -G www-data#"
  supervisor=${pids[-1]}  # spawn-fcgi -n becomes multiwatch itself
  until [[ -S $work/cgiclock.sock ]]; do
    kill -0 "$supervisor" 2>/dev/null || fail "the responders did not start: $(cat "$work/multiwatch.sh.log")"
    sleep 0.1
  done
}

log=$work/error.log
case $server in
  apache-cgid | apache-cgi)
    module=${server#apache-}
    mpm=prefork
    [[ $module == cgid ]] && mpm=event  # Debian's default: "a2enmod cgi" gives mod_cgid
    mkdir -p "$work/cgid"
    chown www-data "$work/cgid"
    APACHE_MPM=$mpm apache_config "$work" "$port" "$module" > "$work/apache.conf"
    [[ $module == cgid ]] && echo "ScriptSock $work/cgid/cgisock" >> "$work/apache.conf"
    documented apache-cgi.conf >> "$work/apache.conf"
    setsid apache2 -f "$work/apache.conf" -DFOREGROUND &
    pids+=($!)
    path=/cgi-bin/cgiclock
    ;;
  apache-fcgid | apache-proxy-fcgi)
    if [[ $server == apache-fcgid ]]; then
      mkdir -p "$work/fcgid"
      chown www-data "$work/fcgid"
      apache_config "$work" "$port" fcgid > "$work/apache.conf"
      echo "FcgidIPCDir $work/fcgid" >> "$work/apache.conf"
      echo "FcgidProcessTableFile $work/fcgid/table" >> "$work/apache.conf"
      documented apache-fcgid.conf >> "$work/apache.conf"
    else
      start_responder
      apache_config "$work" "$port" proxy proxy_fcgi > "$work/apache.conf"
      documented apache-proxy-fcgi.conf >> "$work/apache.conf"
    fi
    setsid apache2 -f "$work/apache.conf" -DFOREGROUND &
    pids+=($!)
    path=/clock
    ;;
  lighttpd-cgi | lighttpd-fastcgi)
    cat > "$work/lighttpd.conf" <<CONF
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$work/www"
server.errorlog = "$log"
CONF
    documented "$server.conf" >> "$work/lighttpd.conf"
    lighttpd -D -f "$work/lighttpd.conf" &
    pids+=($!)
    path=/cgi-bin/cgiclock
    [[ $server == lighttpd-fastcgi ]] && path=/clock
    ;;
  nginx-fcgiwrap | nginx-fastcgi | nginx-multiwatch)
    if [[ $server == nginx-multiwatch ]]; then
      start_supervised_responders
      path=/clock
    elif [[ $server == nginx-fcgiwrap ]]; then
      env -i "$(command -v fcgiwrap)" -s "unix:$work/fcgiwrap.socket" > "$work/fcgiwrap.log" 2>&1 &
      pids+=($!)
      until [[ -S $work/fcgiwrap.socket ]]; do sleep 0.1; done
      chmod 666 "$work/fcgiwrap.socket"  # nginx's workers run as another user
      path=/cgi-bin/cgiclock
    else
      start_responder
      path=/clock
    fi
    mkdir -p "$work/nginx/temp"
    cat > "$work/nginx/nginx.conf" <<CONF
user www-data;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/temp/body;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  proxy_temp_path $work/nginx/temp/proxy;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  client_max_body_size 1m;
  include $work/nginx/cgiclock.conf;
}
CONF
    documented "${server/multiwatch/fastcgi}.conf" |
      sed 's#include fastcgi_params;#include /etc/nginx/fastcgi_params;#' \
      > "$work/nginx/cgiclock.conf"
    nginx -e "$log" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    pids+=($!)
    ;;
  h2o-cgi | h2o-fastcgi)
    command -v h2o > /dev/null || { echo "skipped: h2o is not installed (Debian 13 has none)"; exit 77; }
    [[ $server == h2o-fastcgi ]] && start_responder
    ln -s cgiclock "$work/cgi-bin/cgiclock.cgi"
    # As a member of the responder socket's group, as its configuration asks.
    { echo "error-log: $log"; echo "user: www-data"; documented "$server.conf"; } > "$work/h2o.conf"
    sed -i "s#^listen: $port#listen:\n  host: 127.0.0.1\n  port: $port#" "$work/h2o.conf"
    h2o -c "$work/h2o.conf" &
    pids+=($!)
    path=/clock
    [[ $server == h2o-cgi ]] && path=/cgi-bin/cgiclock.cgi
    ;;
  caddy)
    start_responder
    { printf '{\n\tadmin off\n}\n'; documented Caddyfile; } > "$work/Caddyfile"
    XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work caddy run --config "$work/Caddyfile" \
      --adapter caddyfile > "$log" 2>&1 &
    pids+=($!)
    path=/clock
    ;;
  haproxy)
    # Shut in a folder of its own as Debian's configuration shuts it, the socket in there.
    mkdir -p "$work/haproxy"
    start_responder "s#-s [^ ]* -M 0660 -U www-data -G www-data#-s $work/haproxy/cgiclock.sock -M 0660 -U haproxy -G haproxy#" \
      "$work/haproxy/cgiclock.sock"
    printf 'global\n    chroot %s\n    user haproxy\n    group haproxy\n' "$work/haproxy" > "$work/haproxy.cfg"
    documented haproxy.cfg >> "$work/haproxy.cfg"
    haproxy -db -f "$work/haproxy.cfg" > "$log" 2>&1 &
    pids+=($!)
    path=/clock
    ;;
  busybox-httpd | python-http)
    run_documented "${server/python-http/python-http-server}.sh"
    log=$work/${server/python-http/python-http-server}.sh.log
    path=/cgi-bin/cgiclock
    ;;
  *) echo "usage: tests/e2e/servers_test.sh SERVER PROGRAM (servers: see the script)" >&2; exit 2 ;;
esac
wait_for_port "$port" "${pids[-1]}" "$log"
url=http://127.0.0.1:$port$path

check_page "$url" "$work" "$DE_DATE" "$log"
echo "$server: GET gives the page, with the configured locale's date: $(sed -n 14p "$work/page")"
# Whatever a server answers at the program's own path, never the program itself.
curl -s -o "$work/program-path" "http://127.0.0.1:$port/cgi-bin/cgiclock" || true
! cmp -s -n 4 "$work/program-path" <(printf '\177ELF') ||
  fail "GET /cgi-bin/cgiclock gives the program's own bytes"
echo "GET /cgi-bin/cgiclock never gives the program's own bytes"
check_head "$port" "$path" "$work" "$DE_DATE"
echo "HEAD gives the header block alone; a GET after it on the same connection, the page"
check_posts "$url" "$work" "$DE_DATE" 100
echo "POSTs of 3 bytes, 12 KB and 100 KB, 100 of each from 8 clients: the page every time"
case $server in
  # HAProxy's fcgi-app answers 400 itself to a body of unknown length; Python's http.server
  # hands a CGI program no body without one, and leaves its client waiting.
  haproxy | python-http) echo "$server takes no body sent in chunks: none sent" ;;
  *)
    check_posts "$url" "$work" "$DE_DATE" 100 chunked
    echo "the same POSTs sent in chunks, with no length: the page every time"
    ;;
esac
# Restarts under load, as the documented helper makes them: each responder in turn stopped with
# TERM (it answers what it received and ends) and started again by multiwatch, five times under
# POSTs from 64 and then 256 clients. nginx re-sends a request whose kept connection a stopping
# responder closed, as its documented configuration asks.
if [[ $server == nginx-multiwatch ]]; then
  head -c 12000 /dev/zero | tr '\0' 'b' > "$work/restart-body"
  for clients in 64 256; do
    start_stream "$url" "$work" 3000 "$clients" "$work/restart-body"
    for restart in 1 2 3 4 5; do
      wait_answered "$work" $((restart * 400)) "$stream"
      before=$(pgrep -P "$supervisor" | sort)
      "$docs/restart-responders.sh" "$supervisor"
      [[ -z $(comm -12 <(echo "$before") <(pgrep -P "$supervisor" | sort)) ]] ||
        fail "a responder was not restarted"
    done
    wait "$stream" || true
    verify_many_requests "$work" "$DE_DATE" 3000
    echo "five restarts under 3,000 POSTs from $clients clients: every answer the page"
  done
fi
echo "1 passed, 0 failed"
