# shellcheck shell=bash
# Shared by the package's own tests: the page's checks (tests/e2e/lib.sh) and a stream of
# requests that runs across a step. Run from the source tree, as autopkgtest runs them.
# shellcheck source=tests/e2e/lib.sh
source tests/e2e/lib.sh
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}

# A step in README.Debian's words, run as it stands; its output kept in $work/step.log.
step() {
  echo "\$ $*"
  bash -c "$*" > "$work/step.log" 2>&1 || fail "$*: $(cat "$work/step.log")"
}

# start_load URL: requests from 8 clients at once, batch after batch, until stop_load; each
# answer saved in $work/many/, its status and time in $work/many-log.
start_load() {
  local url=$1
  rm -rf "$work/many" "$work/many-log" "$work/stop-load"
  mkdir -p "$work/many"
  (
    batch=0
    until [[ -e $work/stop-load ]]; do
      batch=$((batch + 1))
      curl -s --no-progress-meter --max-time 60 -Z --parallel-max 8 -o "$work/many/$batch-#1" \
        -w '%{http_code} %{time_total}\n' "$url?[1-100]" >> "$work/many-log" || true
    done
  ) &
  load=$!
  # Under way before the step begins.
  wait_until "no answer to the load" test -s "$work/many-log"
}

# stop_load DATE_FORM WHAT: ends the stream once its batch is done; every answer must be the
# page, with a date line of the form. Prints how many, and the longest wait.
stop_load() {
  local date_form=$1 what=$2 count longest
  touch "$work/stop-load"
  wait "$load"
  cut -d' ' -f1 "$work/many-log" > "$work/many-status"
  count=$(wc -l < "$work/many-status")
  verify_many_requests "$work" "$date_form" "$count"
  longest=$(sort -g -k2 "$work/many-log" | tail -1 | cut -d' ' -f2)
  echo "$what: $count requests through nginx, every answer the page, the longest ${longest} s"
}
