#!/usr/bin/env bash
# cgiclock installed by "cmake --install", behind Apache httpd's CGI module as
# /cgi-bin/cgiclock, the way Debian's Apache serves /usr/lib/cgi-bin. (The Debian package has a
# test of its own: tests/package/debian_package_test.sh.)
#   tests/e2e/apache_test.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
build=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"  # Apache's children run as www-data
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null && { wait "$server" 2>/dev/null || true; }; rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
[[ -x $work/root/usr/lib/cgi-bin/cgiclock ]] || fail "cmake --install made no /usr/lib/cgi-bin/cgiclock"
echo "cmake --install puts the program in /usr/lib/cgi-bin/cgiclock"

port=$(free_port)
apache_config "$work" "$port" cgi > "$work/apache.conf"
cat >> "$work/apache.conf" <<CONF
DocumentRoot "$work/root"
ScriptAlias /cgi-bin/ "$work/root/usr/lib/cgi-bin/"
ScriptAlias /de/cgi-bin/ "$work/root/usr/lib/cgi-bin/"
<Directory "$work/root/usr/lib/cgi-bin">
  Require all granted
</Directory>
<Location /de/>
  SetEnv LANG de_DE.UTF-8
</Location>
CONF
# A session of its own: on stopping, Apache signals its whole process group.
setsid apache2 -f "$work/apache.conf" -DFOREGROUND &
server=$!
wait_for_port "$port" "$server" "$work/error.log"
url="http://127.0.0.1:$port/cgi-bin/cgiclock"

check_page "$url" "$work" "$C_DATE" "$work/error.log"
echo "page served with status 200 and text/html"

check_any_request "$url" "$work" "$C_DATE"
echo "every request method, query, body and header gives the same page"

curl -s -o "$work/page-de" "http://127.0.0.1:$port/de/cgi-bin/cgiclock"
check_body "$work/page-de" "$DE_DATE"
echo "SetEnv LANG shows in the date line: $(sed -n 14p "$work/page-de")"

check_concurrent_load "$url" "$work" "$C_DATE"
check_client_hang_up "$port" /cgi-bin/cgiclock "$work" "$C_DATE"
echo "a client that hangs up leaves the server serving"
echo "1 passed, 0 failed"
