#!/usr/bin/env bash
# The responder's operational figures as the documents state them, against the source: each
# bound, the connection ceiling, the descriptors it keeps, and what a memory limit counts, read
# from the code and looked for, in the words each document uses, in every document that states
# it. A figure changed in the code and not in a document fails here.
#   tests/docs/figures_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/e2e/lib.sh  # fail

# The value of a constant in a source file, as written (digits, and an optional shift).
constant() {  # FILE NAME
  local value
  value=$(sed -n "s/.*\b$2 = \([0-9][0-9 <]*\);.*/\1/p" "$1" | head -1)
  [[ -n $value ]] || fail "no constant $2 in $1"
  echo $((value))
}

failures=0
# The document states the phrase (line breaks count as spaces).
states() {  # FILE PHRASE
  if ! tr '\n' ' ' < "$1" | tr -s ' ' | grep -qF -- "$2"; then
    echo "FAIL: $1 does not say \"$2\"" >&2
    failures=$((failures + 1))
  fi
}

responder=src/fastcgi/responder.cpp
idle=$(($(constant $responder idle_timeout_ms) / 1000))
client=$(($(constant $responder client_timeout_ms) / 1000))
grace=$(($(constant $responder stop_grace_ms) / 1000))
stop=$(($(constant $responder stop_timeout_ms) / 1000))
share=$(constant $responder kept_buffers_share)
reserve=$(($(constant $responder memory_reserve) / 1024))
judge=$(constant $responder judge_every)
kib() { awk -v b="$(constant src/platform/posix/connections.cpp "$1")" 'BEGIN { printf "%g", b / 1024 }'; }
unix_socket=$(kib unix_socket_memory) unix_buffers=$(kib unix_buffer_memory)
tcp_socket=$(kib tcp_socket_memory) tcp_buffers=$(kib tcp_buffer_memory)
ceiling=$(constant src/fastcgi/connection_table.h ceiling)
release=$(($(constant src/fastcgi/connection_table.h release_after_ms) / 1000))
reserved=$(constant src/platform/posix/connections.cpp reserved)
ceiling_text=$ceiling  # as prose writes it: 4,096
((ceiling < 1000)) || ceiling_text="$((ceiling / 1000)),$(printf %03d $((ceiling % 1000)))"
sixteenth=$([[ $share -eq 16 ]] && echo sixteen || echo "$share")

for file in docs/operating.md; do
  states $file "takes $client seconds to send one whole request"
  states $file "one idle for $idle seconds too"
  states $file "holds it for $grace seconds at most"
  states $file "unread answers get $stop seconds in all"
  states $file "up to $ceiling_text (\`FCGI_MAX_CONNS\` answers the number)"
  states $file "stood empty for $release seconds"
  states $file "a ${sixteenth}th of a pair of buffers; $reserve KiB aside"
  states $file "again after every $judge connections it takes"
  states $file "$unix_socket KiB allowed for the kernel's share, $unix_buffers KiB for its kernel buffers"
  states $file "Over TCP the kernel's share is $tcp_socket KiB and its buffers $tcp_buffers KiB"
done
states docs/reliability.md "connections up to the descriptor limit (at most $ceiling_text)"
states docs/reliability.md "given back once a slab has stood empty for $release s"
states docs/reliability.md "a connection idle for $idle s"
states docs/reliability.md "taking $client s to send one request"
states docs/reliability.md "holds the stop for $grace s at most"
states docs/reliability.md "answers still unread are given $stop s in all"
states docs/reliability.md "a connection in $sixteenth able to keep buffers, $reserve KiB aside"
states docs/reliability.md "again after every $judge connections it takes"
states docs/reliability.md "$unix_socket KiB allowed for the kernel's share of each (1.5–2.6 KiB measured) and $unix_buffers KiB for its kernel buffers"
states docs/reliability.md "over TCP $tcp_socket KiB and $tcp_buffers KiB"
states debian/cgiclock.8 "up to $ceiling,"
states debian/cgiclock.8 "than $client seconds to send a request"
states debian/cgiclock.8 "one idle for $idle seconds too"
states debian/cgiclock.service "LimitNOFILE=$((ceiling + reserved))"
states debian/cgiclock.service "$ceiling_text connections and the $reserved descriptors it keeps"
states debian/README.Debian "LimitNOFILE, $((ceiling + reserved)) for $ceiling_text connections"

[[ $failures -eq 0 ]] || fail "$failures figures differ from the source"
echo "1 passed, 0 failed"
