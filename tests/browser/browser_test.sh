#!/usr/bin/env bash
# The page served by lighttpd, in headless Chromium; leaves a screenshot in ARTIFACT_DIR.
#   tests/browser/browser_test.sh PROGRAM ARTIFACT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
program=$1
artifacts=$2
[[ -d $here/node_modules/playwright-core ]] || fail "run 'npm ci' in $here first (scripts/test does)"
mkdir -p "$artifacts"
port=$(free_port)
"$here/../../scripts/cgi-server" "$program" --port "$port" > "$artifacts/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
wait_for_port "$port" "$server" "$artifacts/server.log"
node "$here/reload_test.mjs" "http://127.0.0.1:$port/" "$artifacts/page.png"
