# Helpers for the end-to-end tests: ports, waiting for servers, and checking pages.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A port on 127.0.0.1 that nothing listens on, below the range the kernel hands out to outgoing
# connections: a load test's clients could hold any port in that range.
free_port() {
  local port lowest
  read -r lowest _ < /proc/sys/net/ipv4/ip_local_port_range
  for _ in $(seq 50); do
    port=$((10000 + RANDOM % (lowest - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  fail "no free port"
}

# wait_until DESCRIPTION COMMAND...: returns once COMMAND succeeds (what a command started in
# the background, say an init script's daemon, has got ready); fails, saying what it waited
# for, after a minute, far past what any machine needs.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}

# wait_for_port PORT PID [LOG]: returns once the server PID listens on PORT, however long its
# start takes; fails, showing its LOG, only if the server ends first.
wait_for_port() {
  local port=$1 pid=$2 log=${3:-}
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      [[ -n $log && -f $log ]] && cat "$log" >&2
      fail "the server ended before it listened on port $port"
    fi
    sleep 0.1
  done
}

# apache_config WORK PORT MODULE...: the start of an Apache configuration that runs from WORK on
# PORT as www-data, with the core modules and the named ones loaded, under the MPM that
# APACHE_MPM names (prefork unless set).
apache_config() {
  local work=$1 port=$2 modules=/usr/lib/apache2/modules module
  shift 2
  cat <<CONF
ServerRoot "$work"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$work/apache.pid"
DefaultRuntimeDir "$work"
ErrorLog "$work/error.log"
User www-data
Group www-data
LoadModule mpm_${APACHE_MPM:-prefork}_module $modules/mod_mpm_${APACHE_MPM:-prefork}.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule env_module $modules/mod_env.so
CONF
  for module in "$@"; do echo "LoadModule ${module}_module $modules/mod_$module.so"; done
}

# The page's body as the program writes it, with DATE where the date line goes.
expected_body() {
  printf '%s\r\n' '<html>' '<head>' \
    '<meta content="text/html; charset=utf-8" http-equiv="Content-Type">' \
    '<meta http-equiv="refresh" content="5">' '<title>HTML CGI Demo2</title>' '</head>' '<body>' \
    '**********************************************************************************' \
    ' <h1>Welcome to OpenSSL & Velnor4 CGI scripts</h1>' \
    '**********************************************************************************' \
    '<br>' 'Hello, CGI Velnor world!' '<br>' 'DATE' '</body>' '</html>'
}

# Checks a body file: every line as expected, and the date line of the given form.
check_body() {
  local file=$1 date_form=$2
  local date_line
  date_line=$(sed -n '14p' "$file" | tr -d '\r')
  [[ $date_line =~ $date_form ]] || fail "date line '$date_line' is not of the form $date_form"
  diff <(sed '14s/.*/DATE\r/' "$file") <(expected_body) > /dev/null ||
    fail "body differs from the page: $(diff <(sed '14s/.*/DATE\r/' "$file") <(expected_body) | head -5)"
}

# check_page URL WORK DATE_FORM [SERVER_LOG]: the page at URL comes with status 200 and
# Content-Type text/html, and its body is the page with a date line of the given form. The
# server's log, if given, ends the message of a wrong status.
check_page() {
  local url=$1 work=$2 date_form=$3 log=${4:-}
  local headers
  headers=$(curl -s --max-time 60 -D - -o "$work/page" "$url")
  [[ $headers =~ ^HTTP/1\.[01]\ 200 ]] ||
    fail "status line: ${headers%%$'\r'*}${log:+ ($(tail -3 "$log"))}"
  grep -qi $'^content-type: text/html\r$' <<<"$headers" || fail "no Content-Type text/html: $headers"
  check_body "$work/page" "$date_form"
}

# What README.Debian asks of nginx: the package's snippet included in a server block, here the
# default site's.
include_snippet_in_nginx_site() {
  sed -i '0,/^\tserver_name _;/s//&\n\tinclude snippets\/cgiclock*.conf;/' \
    /etc/nginx/sites-available/default
}

# Dates under the C locale (mm/dd/yy) and under de_DE (dd.mm.yyyy); the time is left out at
# midnight.
C_DATE='^[0-9]{2}/[0-9]{2}/[0-9]{2}( [0-9]{2}:[0-9]{2}:[0-9]{2})?$'
DE_DATE='^[0-9]{2}\.[0-9]{2}\.[0-9]{4}( [0-9]{2}:[0-9]{2}:[0-9]{2})?$'

# Requests of every kind give the same page apart from the date line.
check_any_request() {
  local url=$1 dir=$2 date_form=$3
  local i=0
  for request in "-X GET $url?a=1&b=%2Fetc%2Fpasswd&LANG=ja_JP" "-X POST --data-binary body=1 $url" \
    "-X PUT --data-binary @/etc/hostname $url?x" "-X DELETE $url" "-X PATCH -d {} $url" \
    "-H X-Test:1 -H Accept-Language:ja -A test-agent $url?QUERY_STRING=evil"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    status=$(curl -s --max-time 60 -o "$dir/request$i" -w '%{http_code}' $request)
    [[ $status == 200 ]] || fail "request '$request' gave status $status"
    check_body "$dir/request$i" "$date_form"
  done
}

# check_head HOST PORT PATH WORK DATE_FORM: a HEAD request gets status 200, Content-Type
# text/html and no byte after the header block; and on a kept-open connection, the GET after a
# HEAD gets the page, which stray bytes of the HEAD's answer would spoil.
check_head() {
  local port=$1 path=$2 work=$3 date_form=$4
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'HEAD %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$path" >&3
  timeout 60 cat <&3 > "$work/head" || fail "HEAD: no whole answer within a minute"
  exec 3>&- 3<&-
  head -1 "$work/head" | grep -q -E '^HTTP/1\.[01] 200 ' || fail "HEAD: $(head -1 "$work/head")"
  grep -qi $'^content-type: text/html\r$' "$work/head" || fail "HEAD: no Content-Type text/html"
  [[ $(sed '1,/^\r$/d' "$work/head" | wc -c) -eq 0 ]] ||
    fail "HEAD answered with a body: $(sed '1,/^\r$/d' "$work/head" | od -c | head -3)"
  curl -s --max-time 60 -o /dev/null -I "http://127.0.0.1:$port$path" \
    --next -s --max-time 60 -o "$work/after-head" "http://127.0.0.1:$port$path" ||
    fail "GET after HEAD on one connection failed"
  check_body "$work/after-head" "$date_form"
}

# check_posts URL WORK DATE_FORM REQUESTS [chunked]: POSTs with bodies of 3 bytes, 12 KB and
# 100 KB, REQUESTS of each from 8 clients at once, every answer the page; with "chunked", each
# body sent in chunks, with no Content-Length.
check_posts() {
  local url=$1 work=$2 date_form=$3 requests=$4 chunked=${5:-} size
  for size in 3 12000 100000; do
    head -c "$size" /dev/zero | tr '\0' 'b' > "$work/body-$size"
    check_many_requests "$url" "$work" "$date_form" "$requests" 8 "$work/body-$size" \
      ${chunked:+"Transfer-Encoding: chunked"} > /dev/null
  done
}

# verify_many_requests WORK DATE_FORM REQUESTS: the answers of a stream of requests, saved in
# WORK/many/ with their statuses in WORK/many-status: all of them 200, and every body the page.
verify_many_requests() {
  local dir=$1 date_form=$2 requests=$3
  [[ $(grep -c '^200$' "$dir/many-status") -eq $requests ]] ||
    fail "only $(grep -c '^200$' "$dir/many-status") of $requests requests gave 200:" \
      "$(sort "$dir/many-status" | uniq -c | tr -s ' \n' ' ')"
  expected_body > "$dir/many-expected"
  # Every file has the page's lines but the date line, and no more...
  local bad dates
  bad=$(find "$dir/many" -type f -exec awk '
    NR == FNR { want[FNR] = $0; lines = FNR; next }
    FNR != 14 && $0 != want[FNR] { bad++ }
    { count[FILENAME] = FNR }
    END { for (file in count) if (count[file] != lines) bad++; print bad + 0 }' \
    "$dir/many-expected" {} + | awk '{ s += $1 } END { print s + 0 }')
  # ...and a date line of the given form.
  dates=$(find "$dir/many" -type f -exec sed -s -n 14p {} + | tr -d '\r' | grep -c -E "$date_form" || true)
  [[ $dates -eq $requests ]] || bad=$((bad + requests - dates))
  [[ $bad -eq 0 ]] || fail "$bad of $requests bodies were not the page"
}

# Bounded concurrent load: every response complete and well formed, none lost.
check_concurrent_load() {
  local url=$1 dir=$2 date_form=$3 requests=${4:-400}
  mkdir -p "$dir/load"
  seq "$requests" | xargs -P 8 -I{} curl -s --max-time 60 -o "$dir/load/{}" -w '%{http_code}\n' "$url" \
    > "$dir/load-status"
  [[ $(grep -c '^200$' "$dir/load-status") -eq $requests ]] ||
    fail "only $(grep -c '^200$' "$dir/load-status") of $requests requests gave 200"
  for file in "$dir"/load/*; do check_body "$file" "$date_form"; done
  echo "$requests concurrent requests, all complete"
}

# Many requests from many clients at once, each transfer saved and checked: none lost, every
# body whole. curl's own parallel transfers, so that thousands of requests need no thousands of
# processes. With a BODY file, every request POSTs it.
# wait_answered DIR COUNT PID: returns once COUNT requests of a stream saved in DIR/many/ have
# been answered, or the stream (process PID) has ended.
wait_answered() {
  local dir=$1 count=$2 pid=$3
  until [[ $(find "$dir/many" -type f | wc -l) -ge $count ]] || ! kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
  done
}

# request_batch URL DIR NAME REQUESTS CLIENTS [BODY [HEADER]]: REQUESTS requests from CLIENTS
# clients at once: each answer saved in DIR/many/ as NAME and its number, its status added to
# DIR/many-status; curl's status.
request_batch() {
  local url=$1 dir=$2 name=$3 requests=$4 clients=$5 body=${6:-} header=${7:-}
  curl -s --no-progress-meter --max-time 60 -Z --parallel-max "$clients" -o "$dir/many/$name#1" \
    ${body:+--data-binary "@$body"} ${header:+-H "$header"} -w '%{http_code}\n' \
    "$url?[1-$requests]" >> "$dir/many-status"
}

# start_stream URL DIR REQUESTS CLIENTS [BODY [HEADER]]: REQUESTS requests from CLIENTS clients at
# once, in the background: each answer saved in DIR/many/, its status in DIR/many-status; the
# stream's process in $stream.
start_stream() {
  local url=$1 dir=$2 requests=$3 clients=$4 body=${5:-} header=${6:-}
  rm -rf "$dir/many"
  mkdir -p "$dir/many"
  : > "$dir/many-status"
  request_batch "$url" "$dir" '' "$requests" "$clients" "$body" "$header" &
  stream=$!
}

#   check_many_requests URL WORK DATE_FORM REQUESTS CLIENTS [BODY [HEADER]]
check_many_requests() {
  local url=$1 dir=$2 date_form=$3 requests=$4 clients=$5 body=${6:-} header=${7:-}
  start_stream "$url" "$dir" "$requests" "$clients" "$body" "$header"
  wait "$stream" || true  # a failed transfer is counted below
  verify_many_requests "$dir" "$date_form" "$requests"
  echo "$requests requests from $clients clients at once, every page whole"
}

# A client that hangs up after a few bytes leaves the server serving the next request.
check_client_hang_up() {
  local port=$1 path=$2 dir=$3 date_form=$4
  for _ in 1 2 3; do
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$path" >&3
    head -c 20 <&3 > /dev/null
    exec 3>&- 3<&-
  done
  status=$(curl -s --max-time 60 -o "$dir/after-hang-up" -w '%{http_code}' "http://127.0.0.1:$port$path")
  [[ $status == 200 ]] || fail "after clients hung up the server answered $status"
  check_body "$dir/after-hang-up" "$date_form"
}

# fastcgi_stop_client SOCKET: a web server's two connections to a responder on SOCKET when it is
# told to stop: one kept after a request, one with a request half sent. Says "ready" once both
# are there, waits for the responder to close the kept one (the stop has begun), sends the rest
# of the other, and says "answered" when its answer is the page, else what came.
fastcgi_stop_client() {
  python3 -c '
import socket, struct, sys
def record(kind, content):
    return struct.pack(">BBHHBB", 1, kind, 1, len(content), 0, 0) + content
def request(keep):
    pair = bytes([14, 3]) + b"REQUEST_METHOD" + b"GET"
    return (record(1, struct.pack(">HB5x", 1, keep)) + record(4, pair) + record(4, b"") +
            record(5, b""))
end = struct.pack(">BBHHBB", 1, 3, 1, 8, 0, 0) + bytes(8)
def connect():
    client = socket.socket(socket.AF_UNIX)
    client.settimeout(60)  # a responder that never answers fails the check, never hangs it
    client.connect(sys.argv[1])
    return client
kept = connect()
kept.sendall(request(1))
answer = b""
while not answer.endswith(end):
    chunk = kept.recv(65536)
    if not chunk:
        sys.exit("the responder closed the kept connection before its answer: %r" % answer[-200:])
    answer += chunk
half = connect()
whole = request(0)
half.sendall(whole[:30])
print("ready", flush=True)
if kept.recv(1) != b"":
    sys.exit("the kept connection got more than its answer")
half.sendall(whole[30:])
answer = b""
while chunk := half.recv(65536):
    answer += chunk
page = b"Hello, CGI Velnor world!" in answer and answer.endswith(end)
print("answered" if page else "not answered: %r" % answer[-200:], flush=True)
' "$1"
}
