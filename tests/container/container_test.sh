#!/usr/bin/env bash
# The container images and the Pod as an operator uses them, with a podman of the test's own
# (tests/container/sandbox.sh): scripts/image builds the images twice from this commit (the same
# images both times); the responder's image serves the page on TCP 9000 behind nginx, as a
# non-root process with a read-only root and no capability, in the locale and zone its settings
# name, and a stop under load answers what it received and ends with 0; then the Pod of
# container/cgiclock-pod.yaml, played by "podman kube play", serves the page through its nginx,
# within its memory limit, and its responder is restarted under load. Nothing stays: the
# sandbox's storage, networks and cgroups are removed, and the machine's container storage and
# settings are checked to be as they were.
#   tests/container/container_test.sh [DEBS]   (DEBS/debian13/: a Debian 13 build to install;
#                                               by default scripts/image builds the package)
# Root only; skips (exit 77) where podman cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/tests/e2e/lib.sh"
source "$repo/tests/package/lib.sh"

if [[ -z ${CONTAINER_TEST_WORK:-} ]]; then
  [[ $(id -u) -eq 0 ]] || skip "it runs a podman of its own: root only"
  for command in podman runc mmdebstrap nginx curl; do
    command -v "$command" > /dev/null || skip "$command is not installed"
  done
  unshare --mount --net --pid --fork --cgroup true 2> /dev/null ||
    skip "it cannot make the namespaces its podman runs in"
  deb=$(echo "${1:-/nonexistent}"/debian13/cgiclock_*.deb)
  [[ -f $deb ]] || deb=''
  work=$(work_folder containers)
  trap 'rm -rf --one-file-system "$work"' EXIT
  # What the machine's podman keeps: listed before and after, with every file's size and time.
  machine_state() {
    find /var/lib/containers /etc/containers /run/containers /run/libpod /var/lib/cni \
      /etc/cni -printf '%p %s %T@\n' 2> /dev/null | sort || true
    ip -br link | awk '{ print $1 }'
  }
  machine_state > "$work/machine-before"
  git clone -q "$repo" "$work/source"
  status=0
  CONTAINER_TEST_WORK=$work CONTAINER_TEST_DEB=$deb "$work/source/tests/container/container_test.sh" ||
    status=$?
  machine_state > "$work/machine-after"
  if ! diff "$work/machine-before" "$work/machine-after" > "$work/machine-diff"; then
    echo "FAIL: the machine's container storage, settings or links changed:"
    head -20 "$work/machine-diff"
    [[ $status -ne 0 ]] || { echo "0 passed, 1 failed"; status=1; }
  fi
  exit "$status"
fi

# From here on, in the test's clone.
work=$CONTAINER_TEST_WORK
cd "$work/source"
state=$work/podman
mkdir -p "$state"
passed=0 failed=0
# check WHAT FUNCTION: counts FUNCTION's outcome; a command of it that fails ends it (errexit
# holds in a subshell whose status is not tested where it runs).
check() {
  local what=$1 status
  shift
  set +e
  (set -e; "$@")
  status=$?
  set -e
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

# The images, twice: the Debian packages downloaded once, in the package tests' cache. Only this
# step reaches the machine's network (the Debian archive); it starts no container.
build_images() {
  local run downloads=${CGICLOCK_TEST_CACHE:-/var/cache/cgiclock-tests}/debian13/downloads
  mkdir -p "$downloads"
  for run in 1 2; do
    echo "== scripts/image, build $run"
    tests/container/sandbox.sh --machine-network "$state" env CGICLOCK_IMAGE_DOWNLOADS="$downloads" \
      scripts/image ${CONTAINER_TEST_DEB:+--deb "$CONTAINER_TEST_DEB"} > "$work/image-$run.log" 2>&1 ||
      { tail -20 "$work/image-$run.log"; return 1; }
    grep -E '^localhost/' "$work/image-$run.log"
  done
  [[ $(tail -1 "$work/image-1.log") =~ ^localhost/cgiclock:[0-9] ]] ||
    { echo "the last line is not the image's name: $(tail -1 "$work/image-1.log")"; return 1; }
  # The second build says nothing of differing files: it made the same images.
  ! grep -A20 'another image' "$work/image-2.log"
}
if [[ -z ${CONTAINER_TEST_SANDBOX:-} ]]; then
  start=$SECONDS
  check "scripts/image builds the images, the same twice, and names the responder's last" build_images
  echo "(two builds: $((SECONDS - start)) s)"
  # The rest in the sandbox's own network namespace: its containers, and the nginx in front of
  # them, are reachable from there alone.
  CONTAINER_TEST_SANDBOX=1 IMAGE=$(tail -1 "$work/image-1.log") PASSED=$passed FAILED=$failed \
    tests/container/sandbox.sh "$state" tests/container/container_test.sh
  exit
fi
passed=$PASSED failed=$FAILED
image=$IMAGE
version=${image##*:}
# podman's complaints that no systemd runs its health-check timers and no syslog takes its DNS
# server's messages (the sandbox has neither).
podman() { command podman "$@" 2> >(grep -v -e 'systemd connection' -e 'connect to syslog' >&2); }
# No route but the sandbox's own links: nothing a test sends can leave the machine.
[[ -z $(ip route show default) ]] || { echo "FAIL: the sandbox has a default route"; exit 1; }

check_image() {
  local labels size user
  labels=$(podman image inspect --format '{{json .Config.Labels}}' "$image")
  [[ $labels == *'"org.opencontainers.image.version":"'$version'"'* &&
    $labels == *'"org.opencontainers.image.licenses":"MIT"'* &&
    $labels =~ \"org.opencontainers.image.source\":\"[^\"]+\" ]] || { echo "labels: $labels"; return 1; }
  user=$(podman image inspect --format '{{.Config.User}}' "$image")
  [[ $user == 65534:65534 ]] || { echo "user: $user"; return 1; }
  size=$(podman image inspect --format '{{.Size}}' "$image")
  echo "the image: $((size / 1000000)) MB"
  [[ $size -le 80000000 ]]
}
check "the image: its labels, a non-root user, at most 80 MB" check_image

# The page in the locale and the zone LANG and TZ name, at the minute of the run.
check_locale_and_zone() {
  local line before after
  date_line() { sed '1,/^\r$/d' | sed -n 14p | tr -d '\r'; }
  before=$(date +%s)
  line=$(podman run --rm --network none --read-only --cap-drop all -e LANG=de_DE.UTF-8 \
    -e TZ=Asia/Tokyo --entrypoint /usr/lib/cgi-bin/cgiclock "$image" | date_line)
  after=$(date +%s)
  echo "under de_DE.UTF-8 in Asia/Tokyo: $line"
  # The minute of either end of the run, as de_DE writes dates, in Tokyo's time (at midnight
  # the date alone).
  [[ ${line%:*} == "$(TZ=Asia/Tokyo date -d "@$before" +'%d.%m.%Y %H:%M')" ||
    ${line%:*} == "$(TZ=Asia/Tokyo date -d "@$after" +'%d.%m.%Y %H:%M')" ||
    $line == "$(TZ=Asia/Tokyo date -d "@$after" +'%d.%m.%Y')" ]]
}
check "LANG and TZ pick the locale's and the zone's data in the image" check_locale_and_zone

# nginx on the sandbox's side, passing to the responder's container on TCP 9000.
start_nginx() {
  local address=$1 root=$work/nginx
  mkdir -p "$root"
  cat > "$root/nginx.conf" << CONF
worker_processes 2;
pid $root/nginx.pid;
error_log $root/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:8080;
    location = /cgiclock {
      include /etc/nginx/fastcgi_params;
      fastcgi_pass $address:9000;
      # A stopped container's address may take no connection at all: a gateway timeout soon.
      fastcgi_connect_timeout 5s;
    }
  }
}
CONF
  nginx -p "$root" -c "$root/nginx.conf" -e "$root/error.log"
}

# check_process PID USER [no-new-privileges]: a container's process runs as USER with no
# capability (and may gain no privilege).
check_process() {
  local pid=$1 user=$2 privileges=${3:-} status
  status=$(cat "/proc/$pid/status")
  grep -qE "^Uid:\s+$user\s" <<< "$status" || { echo "pid $pid: $(grep ^Uid <<< "$status")"; return 1; }
  grep -qE '^CapEff:\s+0+$' <<< "$status" || { echo "pid $pid: $(grep ^CapEff <<< "$status")"; return 1; }
  [[ -z $privileges ]] || grep -qE '^NoNewPrivs:\s+1$' <<< "$status" ||
    { echo "pid $pid: privileges may be raised"; return 1; }
}

serve_and_stop() {
  local pid address
  podman run -d --name responder --read-only --cap-drop all --stop-timeout 60 "$image" > /dev/null
  pid=$(podman inspect --format '{{.State.Pid}}' responder)
  address=$(podman inspect --format '{{.NetworkSettings.IPAddress}}' responder)
  check_process "$pid" 65534
  [[ $(awk '/^NSpid/ { print $NF }' "/proc/$pid/status") == 1 && $(cat "/proc/$pid/comm") == cgiclock ]] ||
    { echo "the responder is not the container's first process"; return 1; }
  [[ $(podman inspect --format '{{.HostConfig.ReadonlyRootfs}}' responder) == true ]]
  start_nginx "$address"
  wait_until "the responder answers through nginx" \
    curl -sf -o /dev/null http://127.0.0.1:8080/cgiclock
  check_page http://127.0.0.1:8080/cgiclock "$work" "$C_DATE"
  # A stop under a stream of requests: what the responder received is answered; what came after
  # its listener closed gets nginx's 502.
  stop_under_stream http://127.0.0.1:8080/cgiclock responder
  # (nginx, like every process of the sandbox, ends with it all the same.)
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2> /dev/null
  podman rm responder > /dev/null
}
# stream_until FILE URL: requests to URL from 32 clients at once, in the background, batch after
# batch until FILE exists, so that the stream outlasts whatever the test does meanwhile however
# long it takes, or until 30,000 are sent (ten times what a stop and a start have taken here), so
# that a stream nothing answers ends too; each answer saved in $work/many/, its status in
# $work/many-status; the stream's process in $stream.
stream_until() {
  local enough=$1 url=$2 batch=0
  rm -rf "$work/many" "$enough"
  mkdir -p "$work/many"
  : > "$work/many-status"
  while [[ ! -e $enough && $batch -lt 300 ]]; do
    batch=$((batch + 1))
    request_batch "$url" "$work" "$batch-" 100 32 || true
  done &
  stream=$!
}
# stop_under_stream URL CONTAINER [COMMAND...]: stops CONTAINER once 500 requests of a stream to
# URL are answered, then runs COMMAND, the stream going on until both are over; says the
# container's exit status and the stream's answers, which must be 0 and verify_stream's.
stop_under_stream() {
  local url=$1 container=$2 code
  shift 2
  stream_until "$work/stream-enough" "$url"
  wait_answered "$work" 500 "$stream"
  podman stop --time 60 "$container" > /dev/null
  code=$(podman inspect --format '{{.State.ExitCode}}' "$container")
  "$@" > /dev/null
  touch "$work/stream-enough"
  wait "$stream"
  echo "stopped under load: exit status $code; answers: $(sort "$work/many-status" | uniq -c | tr -s ' \n' ' ')"
  [[ $code == 0 ]] || return 1
  verify_stream
}
# The stream's answers: 200 with the page, whole, or nginx's 502 or 504 for a request that
# found no responder; nothing else. Any mix of the two: how many came before the stop is the
# machine's timing.
verify_stream() {
  local statuses pages gateways
  statuses=$(wc -l < "$work/many-status")
  pages=$(grep -c '^200$' "$work/many-status" || true)
  gateways=$({ grep -lrE '<title>(502 Bad Gateway|504 Gateway Time-out)</title>' "$work/many" || true; } |
    wc -l)
  [[ $((pages + gateways)) -eq $statuses ]] ||
    { echo "$pages pages and $gateways gateway errors of $statuses answers"; return 1; }
  # The pages alone, checked as a stream's.
  rm -rf "$work/pages"
  mkdir -p "$work/pages/many"
  { grep -lrZ 'Hello, CGI Velnor world!' "$work/many" || true; } | xargs -0 -r mv -t "$work/pages/many"
  grep '^200$' "$work/many-status" > "$work/pages/many-status" || true
  verify_many_requests "$work/pages" "$C_DATE" "$pages"
}
check "the responder's image: non-root, read-only, no capability, on TCP 9000; a stop under load answers what it received and exits 0" serve_and_stop

# The Pod: the manifest played as it is, with nothing pulled (the sandbox has no network).
pod=cgiclock-pod-0
play_pod() {
  podman kube play container/cgiclock-pod.yaml > /dev/null
  local infra address
  infra=$(podman pod inspect --format '{{.InfraContainerID}}' "$pod")
  address=$(podman inspect --format '{{range .NetworkSettings.Networks}}{{.IPAddress}}{{end}}' "$infra")
  echo "$address" > "$work/pod-address"
  wait_until "the Pod serves the page" curl -sf -o /dev/null "http://$address:8080/cgiclock"
  check_page "http://$address:8080/cgiclock" "$work" "$C_DATE"
  check_many_requests "http://$address:8080/cgiclock" "$work" "$C_DATE" 2000 32
}
check "podman kube play: the page through the Pod's nginx" play_pod
address=$(cat "$work/pod-address" 2> /dev/null || true)

pod_containers() {
  local container pid
  for container in responder:65534 nginx:33; do
    pid=$(podman inspect --format '{{.State.Pid}}' "$pod-${container%:*}")
    check_process "$pid" "${container#*:}" no-new-privileges
    [[ $(podman inspect --format '{{.HostConfig.ReadonlyRootfs}}' "$pod-${container%:*}") == true ]] ||
      { echo "$container: its root may be written"; return 1; }
  done
  # The responder's memory limit is its container's, where the responder finds it.
  pid=$(podman inspect --format '{{.State.Pid}}' "$pod-responder")
  local group limit
  group=$(sed -n 's/^[0-9]*:memory://p' "/proc/$pid/cgroup")
  limit=$(cat "/sys/fs/cgroup/memory$group/memory.limit_in_bytes" 2> /dev/null ||
    cat "/sys/fs/cgroup$(sed -n 's/^0:://p' "/proc/$pid/cgroup")/memory.max")
  [[ $limit == $((32 << 20)) ]] || { echo "the responder's memory limit: $limit"; return 1; }
  # Its probe (a request on the socket), and the logs on standard error and output.
  podman healthcheck run "$pod-responder" || { echo "the responder's probe failed"; return 1; }
  local logs
  logs=$(podman logs "$pod-nginx" 2>&1)
  grep -q '"GET /cgiclock' <<< "$logs" || { echo "no access log"; return 1; }
}
check "the Pod's containers: non-root, read-only, no capability, the memory limit, the probe, the logs" pod_containers

# The responder within its memory limit: a crowd of clients straight on its socket, each with a
# request begun, more than the limit pays for. It keeps only what its room pays for (32 MiB at
# 11.6 KiB a connection: some 2,500; 4,000 where it found no limit), closing those that waited
# longest, and is not killed.
memory_crowd() {
  local pid kept
  pid=$(podman inspect --format '{{.State.Pid}}' "$pod-responder")
  kept=$(timeout 600 python3 -c '
import select, socket, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
def record(kind, content):
    return struct.pack(">BBHHBB", 1, kind, 1, len(content), 0, 0) + content
begin = record(1, struct.pack(">HB5x", 1, 0))
def connect():
    # A blocking connect waits for room in the listen backlog (the run is bounded as a whole).
    client = socket.socket(socket.AF_UNIX)
    client.connect(path)
    client.settimeout(60)
    return client
clients = []
for _ in range(count):
    clients.append(connect())
    clients[-1].sendall(begin)
# A whole request last: once it is answered, every connection before it has been taken.
last = connect()
pair = bytes([14, 3]) + b"REQUEST_METHOD" + b"GET"
last.sendall(begin + record(4, pair) + record(4, b"") + record(5, b""))
answer = b""
while chunk := last.recv(65536):
    answer += chunk
if b"Hello, CGI Velnor world!" not in answer:
    sys.exit("the last request was not answered with the page")
# Those the responder let go are readable (closed); the rest it keeps.
poll = select.poll()
for client in clients:
    poll.register(client, select.POLLIN)
print(count - len(poll.poll(0)))
' "/proc/$pid/root/run/cgiclock.sock" 4000)
  echo "of 4,000 connections the responder kept $kept"
  [[ $kept -gt 100 && $kept -lt 4000 ]]
  [[ $(podman inspect --format '{{.State.OOMKilled}} {{.State.Pid}}' "$pod-responder") == "false $pid" ]]
}
check "the Pod's responder takes only the connections its memory limit pays for, and is not killed" \
  memory_crowd

# A restart of the responder under load: nginx answers 502 while no responder listens.
restart_responder() {
  stop_under_stream "http://$address:8080/cgiclock" "$pod-responder" start_responder
}
start_responder() {
  podman start "$pod-responder"
  wait_until "the Pod serves the page again" curl -sf -o /dev/null "http://$address:8080/cgiclock"
}
check "the Pod's responder restarted under load: what it received answered, then served again" restart_responder

# Nothing of the test's: no pod, container, volume, network (kube play's own included) or image.
clean_up() {
  podman kube down container/cgiclock-pod.yaml > /dev/null
  podman network rm podman-default-kube-network > /dev/null
  podman rmi --all --force > /dev/null
  [[ -z $(podman ps -aq) && -z $(podman pod ps -q) && -z $(podman volume ls -q) &&
    -z $(podman images -q) && $(podman network ls --format '{{.Name}}') == podman ]] ||
    { podman ps -a; podman pod ps; podman volume ls; podman images; podman network ls; return 1; }
}
check "podman kube down and removal leave no pod, container, volume, network or image" clean_up
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
