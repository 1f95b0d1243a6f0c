#!/usr/bin/env bash
# The Debian package as Debian builds one, from a fresh clone of the repository: built by
# dpkg-buildpackage, clean under lintian (pedantic tags included), the program in it the release
# build (a hardened static PIE with its line tables); installed, Apache serves the page after
# "a2enconf cgiclock"; the systemd units verify; the manual page renders without a warning; and a
# purge leaves no file of the package behind. It installs and purges the package on this
# machine, so it runs as root, alone, and skips (exit 77) where cgiclock is installed already.
#   tests/package/debian_package_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$here/lib.sh"
# A package this test did not install is the machine's: never touched.
if dpkg -s cgiclock > /dev/null 2>&1; then
  echo "skipped: cgiclock is installed on this machine already, and this test installs and purges it"
  echo "0 passed, 0 failed, 1 skipped"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"  # Apache's children run as www-data
server=
installed=
# Wait for another apt-get or dpkg to finish rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && { wait "$server" 2>/dev/null || true; }
  [[ -n $installed ]] && { "${apt[@]}" purge cgiclock > /dev/null 2>&1 || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# Every file in the places a package installs into or enables things in.
file_list() {
  find /etc /usr /var/lib /lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune \
    -o -print 2> /dev/null | sort
}

build_package "$repo" "$work"
echo "built $(basename "$deb") from a fresh clone"

check_lintian "$work"

dpkg-deb -x "$deb" "$work/contents"
program=$work/contents/usr/lib/cgi-bin/cgiclock
check_packaged_program "$program"
report=$(strace -o /dev/null -e inject=write:error=EIO:when=3 "$program" || true)
grep -q -E 'main,  line [0-9]+ of response\.cpp' <<< "$report" ||
  fail "the packaged program's report names no page line: $report"
echo "the packaged program: a hardened static PIE, its symbol table and line tables alone kept"
echo "for its reports, which name their page lines"

before=$(file_list)
installed=yes
"${apt[@]}" install "$deb" > "$work/install.log" 2>&1 || fail "install: $(cat "$work/install.log")"
[[ -x /usr/lib/cgi-bin/cgiclock ]] || fail "no /usr/lib/cgi-bin/cgiclock"
# Installed, not enabled.
for unit in cgiclock.socket cgiclock.service; do
  [[ -z $(find /etc/systemd -name "$unit") ]] || fail "$unit is enabled on installation"
done
echo "installed, its systemd units not enabled"

# Apache, as Debian ships it (mpm_event, so mod_cgid), with the one command the package asks
# for; run from a copy of its configuration on a port of the test's own.
a2enconf -q cgiclock > /dev/null
cp -a /etc/apache2 "$work/apache2"
ln -sf ../mods-available/cgid.load ../mods-available/cgid.conf "$work/apache2/mods-enabled/"
port=$(free_port)
echo "Listen 127.0.0.1:$port" > "$work/apache2/ports.conf"
# Debian's apache2ctl makes the CGI daemon's socket directory; apache2 alone does not.
mkdir -p "$work/apache-run/socks" "$work/apache-log"
chown www-data "$work/apache-run/socks"
env APACHE_RUN_USER=www-data APACHE_RUN_GROUP=www-data APACHE_PID_FILE="$work/apache-run/pid" \
  APACHE_RUN_DIR="$work/apache-run" APACHE_LOCK_DIR="$work/apache-run" \
  APACHE_LOG_DIR="$work/apache-log" setsid apache2 -d "$work/apache2" -DFOREGROUND \
  > "$work/apache-log/console" 2>&1 &
server=$!
wait_for_port "$port" "$server" "$work/apache-log/error.log"
check_page "http://127.0.0.1:$port/cgi-bin/cgiclock" "$work" "$C_DATE" "$work/apache-log/error.log"
kill "$server"
wait "$server" 2>/dev/null || true
server=
echo "Apache serves the page after a2enconf cgiclock"

systemd-analyze verify /lib/systemd/system/cgiclock.socket /lib/systemd/system/cgiclock.service \
  > "$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
[[ ! -s $work/verify.log ]] || fail "systemd-analyze verify: $(cat "$work/verify.log")"
echo "systemd-analyze verify accepts the socket and the service"
# The sandbox: an exposure of 1.4 at most, on systemd's scale of 0 to 10.
systemd-analyze security --offline=true --threshold=14 /lib/systemd/system/cgiclock.service \
  > "$work/security.log" 2>&1 || fail "systemd-analyze security: $(tail -3 "$work/security.log")"
echo "the service's sandbox: $(grep -o 'exposure level.*' "$work/security.log")"

MANWIDTH=80 man --warnings -l /usr/share/man/man8/cgiclock.8.gz > /dev/null 2> "$work/man.log" ||
  fail "man: $(cat "$work/man.log")"
[[ ! -s $work/man.log ]] || fail "man --warnings: $(cat "$work/man.log")"
echo "the manual page renders without warnings"

"${apt[@]}" purge cgiclock > "$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
installed=
# Apache's own state folders, which its tools make the first time they enable anything (the
# test's a2enconf, the purge's apache2-maintscript-helper) and keep: the test made them, so it
# takes them away again when they are empty, and a file left in one still counts.
comm -13 <(echo "$before") <(file_list) | { grep '^/var/lib/apache2/' || true; } | sort -r |
  while read -r made; do [[ -d $made ]] && rmdir "$made" 2> /dev/null || true; done
left=$(diff <(echo "$before") <(file_list) || true)
[[ -z $left ]] || fail "the purge left files behind, or took others: $left"
echo "a purge leaves nothing of the package behind"
echo "1 passed, 0 failed"
