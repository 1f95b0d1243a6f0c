#!/usr/bin/env bash
# An operator on this machine's stock web servers, without systemd: the built package installed and
# README.Debian's commands run in its order, on Debian's own configurations, for Apache (running
# already), lighttpd, nginx, h2o (where the release ships it), Caddy and HAProxy (in Debian's
# chroot); then remove, upgrade and purge. After each step every server must start, and each one set
# up to serve the page must answer a GET with the page in the configured locale and a HEAD with the
# header block alone; the upgrade must replace the running responders under a stream of requests
# without losing one. It runs in a mount namespace of its own, where a machine's policy-rc.d that
# forbids services to start is replaced for the test alone, restores every file it touched, and
# skips (exit 77) where the machine cannot run it. Runs as root, alone.
#   tests/package/operator_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
servers=(apache2 lighttpd nginx h2o caddy haproxy)
# Debian 13 ships no h2o: the steps go on without it there.
dpkg -s h2o > /dev/null 2>&1 || servers=(apache2 lighttpd nginx caddy haproxy)
if [[ -z ${OPERATOR_TEST_NAMESPACE:-} ]]; then
  [[ $(id -u) -eq 0 ]] || skip "it installs a package and runs the machine's servers: root only"
  [[ ! -d /run/systemd/system ]] || skip "systemd runs this machine; the test walks the steps without it"
  ! dpkg -s cgiclock > /dev/null 2>&1 || skip "cgiclock is installed on this machine already"
  for server in "${servers[@]}"; do
    dpkg -s "$server" > /dev/null 2>&1 || skip "$server is not installed"
    ! pgrep -x "$server" > /dev/null || skip "$server runs already, and the test starts and stops it"
  done
  for port in 80 8080 2019; do  # the servers' stock ports, ours, and Caddy's admin endpoint
    ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || skip "port $port is in use"
  done
  unshare --mount true 2> /dev/null || skip "it cannot make a mount namespace of its own here"
  exec env OPERATOR_TEST_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d)
chmod 755 "$work"
# What the servers, the package and the steps change, kept to be put back as it was.
kept=(/etc/apache2 /etc/lighttpd /etc/nginx /etc/h2o /etc/caddy /etc/haproxy /etc/group
  /etc/group- /etc/gshadow /etc/gshadow- /var/lib/apache2 /var/lib/caddy /var/lib/nginx
  /var/lib/haproxy /var/cache/apache2 /var/cache/lighttpd /var/log/apache2 /var/log/lighttpd
  /var/log/nginx /var/log/h2o /run/apache2 /run/lock/apache2 /run/lighttpd /run/haproxy)
present=()
for path in "${kept[@]}"; do [[ -e $path ]] && present+=("${path#/}"); done
tar -C / -cpf "$work/kept.tar" "${present[@]}"
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
caddy_pid=
cleanup() {
  for server in "${servers[@]}"; do halt_server "$server" > /dev/null 2>&1 || true; done
  if dpkg -s cgiclock > /dev/null 2>&1; then
    service cgiclock stop > /dev/null 2>&1 || true
    "${apt[@]}" purge cgiclock > /dev/null 2>&1 || true
  fi
  for path in "${kept[@]}"; do rm -rf "$path"; done
  tar -C / -xpf "$work/kept.tar"
  rm -rf "$work"
}
trap cleanup EXIT
# A machine (a container image, say) may forbid maintainer scripts and service commands to
# start anything; an operator's server does not.
if [[ -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 0\n' > "$work/policy-rc.d"
  chmod 755 "$work/policy-rc.d"
  mount --bind "$work/policy-rc.d" /usr/sbin/policy-rc.d
fi

listening() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
wait_listening() { wait_until "nothing listens on port $1" listening "$1"; }
closed() { ! listening "$1"; }
responders() { [[ $(pgrep -x cgiclock -u nobody | wc -l) -eq $1 ]]; }
# Caddy's package has no init script: it runs as its systemd unit runs it, in / (its FastCGI
# transport looks at its working directory).
start_server() {
  if [[ $1 == caddy ]]; then
    (cd / && exec setpriv --reuid=caddy --regid=caddy --init-groups --inh-caps=+net_bind_service \
      --ambient-caps=+net_bind_service env HOME=/var/lib/caddy \
      caddy run --environ --config /etc/caddy/Caddyfile) > "$work/caddy.start" 2>&1 &
    caddy_pid=$!
  else
    service "$1" start > "$work/$1.start" 2>&1 || fail "$1 does not start: $(cat "$work/$1.start")"
  fi
  # HAProxy's stock configuration listens nowhere; the others' on port 80.
  if [[ $1 != haproxy ]]; then
    wait_listening 80
  elif grep -q '^frontend clock' /etc/haproxy/haproxy.cfg; then
    wait_listening 8080
  fi
}
halt_server() {
  if [[ $1 == caddy ]]; then
    [[ -z $caddy_pid ]] || { kill "$caddy_pid" && wait "$caddy_pid" || true; }
    caddy_pid=
  else
    service "$1" stop > /dev/null
  fi
}
# Stopped, and its ports free for the next server.
stop_server() {
  halt_server "$1"
  wait_until "port 80 still taken after $1 stopped" closed 80
  wait_until "port 8080 still taken after $1 stopped" closed 8080
}
# Where each server serves the page once set up: in its default site on its stock port, or
# on the documented 8080.
port_of() { case $1 in caddy | haproxy) echo 8080 ;; *) echo 80 ;; esac; }
path_of() {
  case $1 in
    apache2) echo /cgi-bin/cgiclock ;;
    lighttpd | nginx) echo /cgiclock ;;
    *) echo /clock ;;
  esac
}
# The date line's form for each server set up to serve the page, as the step set it.
declare -A serves=()
# Every server starts, and each one that serves the page answers with it; one at a time, on
# their stock ports.
check_servers() {
  local server port path
  for server in "${servers[@]}"; do
    start_server "$server"
    if [[ -n ${serves[$server]:-} ]]; then
      port=$(port_of "$server") path=$(path_of "$server")
      check_page "http://127.0.0.1:$port$path" "$work" "${serves[$server]}" "$work/$server.start"
      check_head "$port" "$path" "$work" "${serves[$server]}"
    fi
    stop_server "$server"
  done
  if [[ ${#serves[@]} -eq 0 ]]; then
    echo "$1: every server starts"
  else
    echo "$1: every server starts; ${!serves[*]} serve the page, HEAD the header block alone"
  fi
}
# A step in README.Debian's words, run as it stands.
step() {
  echo "\$ $*"
  bash -c "$*" > "$work/step.log" 2>&1 || fail "$*: $(cat "$work/step.log")"
}
docs=/usr/share/doc/cgiclock/docs/servers

build_package "$repo" "$work"
# The upgrade: the same package, one version on.
dpkg-deb -R "$deb" "$work/next"
sed -i 's/^Version: .*/&+next1/' "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" > /dev/null
echo "built $(basename "$deb") from a fresh clone, and the same one version on"

start_server apache2
"${apt[@]}" install "$deb" > "$work/install.log" 2>&1 || fail "install: $(cat "$work/install.log")"
echo "installed with Apache running"

# As a CGI program.
step "a2enmod cgi && a2enconf cgiclock && service apache2 restart"
serves[apache2]=$C_DATE  # Debian's Apache runs its programs under LANG=C
wait_listening 80
check_page "http://127.0.0.1/cgi-bin/cgiclock" "$work" "$C_DATE"
stop_server apache2
# lighttpd starts its responder itself.
start_server lighttpd
step "lighty-enable-mod cgiclock && service lighttpd force-reload"
serves[lighttpd]=$C_DATE  # the snippet's C.UTF-8
stop_server lighttpd
# The responder of the other servers, as an operator sets it: a locale, two processes.
sed -i -e 's/^LANG=.*/LANG=de_DE.UTF-8/' -e 's/^CGICLOCK_PROCESSES=.*/CGICLOCK_PROCESSES=2/' \
  /etc/default/cgiclock
step "update-rc.d cgiclock enable && service cgiclock start"
wait_until "not two responders running as nobody" responders 2
# nginx: an include in the default site.
start_server nginx
include_snippet_in_nginx_site
step "service nginx reload"
serves[nginx]=$DE_DATE
stop_server nginx
# h2o: the documented path in its default host, its user let in to the socket.
if [[ " ${servers[*]} " == *" h2o "* ]]; then
  {
    sed -n '1,/^    paths:/p' /etc/h2o/h2o.conf
    sed -n '/^      \/clock:/,$p' "$docs/h2o-fastcgi.conf"
    sed '1,/^    paths:/d' /etc/h2o/h2o.conf
  } > "$work/h2o.conf"
  cat "$work/h2o.conf" > /etc/h2o/h2o.conf
  step "adduser debian-h2o www-data && service h2o restart"
  serves[h2o]=$DE_DATE
  stop_server h2o
fi
# Caddy: the documented site beside the stock one.
grep -v '^#' "$docs/Caddyfile" >> /etc/caddy/Caddyfile
serves[caddy]=$DE_DATE
# HAProxy, in Debian's chroot: the socket moves in there, for HAProxy alone, so the servers
# above lose the responder (they answer 502, and start).
sed -i -e 's|^#CGICLOCK_SOCKET=.*|CGICLOCK_SOCKET=/var/lib/haproxy/cgiclock.sock|' \
  -e 's|^#CGICLOCK_SOCKET_USER=.*|CGICLOCK_SOCKET_USER=haproxy|' \
  -e 's|^#CGICLOCK_SOCKET_GROUP=.*|CGICLOCK_SOCKET_GROUP=haproxy|' /etc/default/cgiclock
check_servers "the responder on /run/cgiclock.sock"
step "service cgiclock restart"
cat "$docs/haproxy.cfg" >> /etc/haproxy/haproxy.cfg
start_server haproxy
step "service haproxy reload"
stop_server haproxy
unset 'serves[nginx]' 'serves[h2o]' 'serves[caddy]'
serves[haproxy]=$DE_DATE
check_servers "the responder in HAProxy's chroot"

# An upgrade under a stream of requests: each running responder replaced, their supervisor and
# its socket kept, no request lost.
start_server haproxy
supervisor=$(cat /run/cgiclock.pid)
before=$(pgrep -P "$supervisor" | sort)
start_stream "http://127.0.0.1:8080/clock" "$work" 2000 16
wait_answered "$work" 500 "$stream"
"${apt[@]}" install "$work/next.deb" > "$work/upgrade.log" 2>&1 || fail "upgrade: $(cat "$work/upgrade.log")"
wait "$stream" || true
verify_many_requests "$work" "$DE_DATE" 2000
[[ $(cat /run/cgiclock.pid) == "$supervisor" ]] || fail "the upgrade restarted the supervisor"
[[ -z $(comm -12 <(echo "$before") <(pgrep -P "$supervisor" | sort)) ]] ||
  fail "the upgrade left a responder of the old version running"
stop_server haproxy
echo "upgraded under 2,000 requests through HAProxy: every responder replaced, every answer the page"

# Removal: the responder stops, Apache's and lighttpd's configurations are disabled.
"${apt[@]}" remove cgiclock > "$work/remove.log" 2>&1 || fail "remove: $(cat "$work/remove.log")"
# Ended, though perhaps not yet reaped: this machine's first process may be slow to. The
# package's run as nobody; a test of the build's own elsewhere on the machine is not theirs.
# (ps fails when the user runs nothing at all.)
running=$({ ps -u nobody -o stat=,comm= || true; } |
  awk '$1 !~ /^Z/ && ($2 == "multiwatch" || $2 == "cgiclock")')
[[ -z $running ]] || fail "responders run after the package's removal: $running"
serves=()
check_servers "removed"
# Purge: nothing of the package is left; nginx's include finds nothing.
"${apt[@]}" purge cgiclock > "$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
left=$(find /etc /usr /var/lib /run -xdev -name '*cgiclock*' 2> /dev/null || true)
[[ -z $left ]] || fail "the purge left: $left"
check_servers "purged"
echo "1 passed, 0 failed"
