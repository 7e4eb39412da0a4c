#!/usr/bin/env bash
# expect_end_on_signal.sh PATTERN COMMAND...: runs COMMAND until it has printed a line that PATTERN matches, then sends
# it SIGTERM. It must end at once, with status 0.
set -uo pipefail
pattern=$1
shift

output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" &
daemon=$!

fail() {
  cat "$output"
  echo "$1" >&2
  kill -KILL "$daemon" 2>/dev/null
  exit 1
}

# Well above what the slowest configuration takes to get there.
for ((tenths = 0; tenths < 600; tenths++)); do
  grep -Eq -- "$pattern" "$output" && break
  kill -0 "$daemon" 2>/dev/null || fail "It ended before it printed $pattern"
  sleep 0.1
done
grep -Eq -- "$pattern" "$output" || fail "It did not print $pattern"
kill -0 "$daemon" 2>/dev/null || fail "It ended before it was sent SIGTERM"

kill -TERM "$daemon"
for ((tenths = 0; tenths < 100; tenths++)); do
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$daemon" 2>/dev/null && fail "It did not end on SIGTERM"
wait "$daemon"
status=$?
((status == 0)) || fail "It ended with status $status"
