#!/usr/bin/env bash
# A pool of two responders, each on a host of its own (a network namespace with an address of its
# own), kept running by multiwatch as docs/servers/multiwatch.sh starts it, behind HAProxy in the
# configuration docs/servers/haproxy-pool.cfg documents. Under a stream of requests, one host's
# responders are killed (multiwatch starts them again), then stopped (the health check takes the
# host out), then that host's link is cut: no request is lost, and every answer is the page. No packet to a test address leaves the machine, which
# the test checks at every step. Needs root (network namespaces).
#   tests/e2e/pool_test.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
program=$1
[[ $(id -u) -eq 0 ]] || { echo "skipped: network namespaces need root"; exit 77; }
docs=$here/../../docs/servers
work=$(mktemp -d)
chmod 755 "$work"
pids=()
# The test's own hosts: a link of two addresses each, in a range this machine must not use.
hosts=(a b)
range=10.213.77.
subnet=${range}0/24
addresses=(${range}1 ${range}2 ${range}5 ${range}6)
declare -A host_address=([a]=${range}2 [b]=${range}6) link_address=([a]=${range}1 [b]=${range}5)
tag=cgpool
# How the test keeps its packets on this machine: the whole range is unreachable (a route of its
# own, marked with a protocol number of its own) before the first link exists and until every
# process is gone, so an address whose link is down never falls through to the default route;
# links are cut at the namespace end, which leaves the host end's route in place. Every phase
# checks that each test address resolves to a local device and no gateway.
route_proto=213
range_route() { ip route "$1" unreachable "$subnet" proto "$route_proto"; }
keeps_local() {
  local address route
  for address in "${addresses[@]}"; do
    # Unreachable (no route to host) is local too: nothing is sent.
    route=$(ip route get "$address" 2>&1) || {
      [[ $route == *"No route to host"* ]] && continue
      fail "$1: ip route get $address: $route"
    }
    [[ $route != *" via "* && $route =~ \ dev\ (lo|$tag[a-z0-9]*)\  ]] ||
      fail "$1: $address would leave this machine: $route"
  done
}
# The test's hosts and links, and their processes: what this run made, or an ended one left.
remove_hosts() {
  local ns link
  for ns in $(ip netns list | awk '{ print $1 }' | grep "^$tag" || true); do
    ip netns pids "$ns" | xargs -r kill -9 2> /dev/null || true
    ip netns del "$ns" 2> /dev/null || true
  done
  for link in $(ip -o link | awk -F': ' '{ print $2 }' | sed 's/@.*//' | grep "^$tag" || true); do
    ip link del "$link" 2> /dev/null || true
  done
}
cleanup() {
  remove_hosts  # first: a responders' supervisor waits for its responders
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  # Last, once nothing of the test can send to the range.
  range_route del 2> /dev/null || true
  rm -rf "$work"
}
# Hosts and links a cut run left (its tag's alone) go first: their addresses are the range's.
remove_hosts
if ip -o addr | grep -q " ${range//./\\.}" ||
  ip route show table all | grep -v " proto $route_proto" | grep -q "${range//./\\.}"; then
  echo "skipped: this machine already uses addresses in $subnet, which the test's hosts need"
  exit 77
fi
trap cleanup EXIT
# Replaced, not removed and added again: a run that died may have left it for its processes.
range_route replace || { echo "skipped: cannot make $subnet unreachable, so a cut link could route off the machine"; exit 77; }
keeps_local "before the hosts exist"
mkdir -p "$work/cgi-bin"
install -m 755 "$program" "$work/cgi-bin/cgiclock"

# Every link is made after the range's unreachable route: a link that goes down, or a run that
# dies half-way, leaves nothing that could route a test address off the machine.
for h in "${hosts[@]}"; do
  ip netns add "$tag$h"
  ip link add "$tag$h" type veth peer name "${tag}${h}p"
  ip link set "${tag}${h}p" netns "$tag$h"
  ip addr add "${link_address[$h]}/30" dev "$tag$h"
  ip link set "$tag$h" up
  ip netns exec "$tag$h" ip addr add "${host_address[$h]}/30" dev "${tag}${h}p"
  ip netns exec "$tag$h" ip link set "${tag}${h}p" up
  ip netns exec "$tag$h" ip link set lo up
  keeps_local "host $h's link up"
  # Its lines as they stand, the last (the supervisor) becoming the namespace's first process.
  commands=$(sed -e "s#/usr/lib/cgi-bin#$work/cgi-bin#g" "$docs/multiwatch.sh" | grep -v '^#')
  ip netns exec "$tag$h" bash -c "set -e; $(sed '$d' <<< "$commands")
exec env $(tail -1 <<< "$commands")" > "$work/responder-$h.log" 2>&1 &
  pids+=($!)
  until (exec 3<> "/dev/tcp/${host_address[$h]}/9000") 2> /dev/null; do
    kill -0 "${pids[-1]}" 2> /dev/null || fail "host $h's responders did not start: $(cat "$work/responder-$h.log")"
    sleep 0.1
  done
done
echo "two hosts, each with two responders under multiwatch on port 9000"

port=$(free_port)
sed -e "s#/usr/lib/cgi-bin#$work/cgi-bin#g" -e "s#bind :8080#bind 127.0.0.1:$port#" \
  -e "s#clock1.example#${host_address[a]}#" -e "s#clock2.example#${host_address[b]}#" \
  "$docs/haproxy-pool.cfg" > "$work/haproxy.cfg"
haproxy -db -f "$work/haproxy.cfg" > "$work/haproxy.log" 2>&1 &
pids+=($!)
wait_for_port "$port" "${pids[-1]}" "$work/haproxy.log"
url=http://127.0.0.1:$port/clock
check_page "$url" "$work" "$DE_DATE" "$work/haproxy.log"

# The responders of a host, as the kernel names them.
responders() { ip netns pids "$tag$1" | xargs -r ps -o pid= -o comm= -p | awk '$2 == "cgiclock" { print $1 }'; }

check_posts "$url" "$work" "$DE_DATE" 20
echo "POSTs of 3 bytes, 12 KB and 100 KB through the pool: the page every time"

# Bodies of the largest size the configuration holds whole, so that they can be sent again.
requests=4000
head -c 60000 /dev/zero | tr '\0' 'b' > "$work/body"
start_stream "$url" "$work" "$requests" 16 "$work/body"
wait_answered "$work" 500 "$stream"
killed=$(responders a)
[[ -n $killed ]] || fail "host a runs no responder"
kill -9 $killed
until [[ -n $(responders a) && $(responders a) != "$killed" ]]; do sleep 0.05; done
echo "host a's responders killed mid-stream; multiwatch started them again"
# Stopped, host a's responders still accept (the kernel does) but never answer: the health
# check takes the host out, and puts it back once they answer again.
wait_answered "$work" 1500 "$stream"
# Host a's changes of state, as HAProxy reports them; it starts up.
changes() { grep -c "clock1 is $1" "$work/haproxy.log" || true; }
host_a_state() { grep -o "clock1 is [A-Z]*" "$work/haproxy.log" | tail -1 | grep -q DOWN && echo down || echo up; }
# Back in the pool since its responders were killed (or never out), then stopped.
until [[ $(host_a_state) == up ]]; do sleep 0.05; done
stopped=$(responders a)
downs=$(changes DOWN) ups=$(changes UP)
kill -STOP $stopped
until [[ $(changes DOWN) -gt $downs ]]; do sleep 0.05; done
echo "host a's responders stopped mid-stream; HAProxy took the host out"
kill -CONT $stopped
until [[ $(changes UP) -gt $ups ]]; do sleep 0.05; done
echo "they went on; HAProxy put the host back"
wait_answered "$work" 2500 "$stream"
keeps_local "before the cut"
# At the namespace end: the host end keeps its route, and what is sent there goes nowhere.
ip netns exec "${tag}a" ip link set "${tag}ap" down
keeps_local "host a's link cut"
echo "host a's link cut mid-stream"
wait "$stream" || true
keeps_local "after the stream, host a's link still cut"
verify_many_requests "$work" "$DE_DATE" "$requests"
echo "$requests POSTs through the pool: none lost, every answer the page"
echo "1 passed, 0 failed"
