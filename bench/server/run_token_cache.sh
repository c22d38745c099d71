#!/usr/bin/env bash
# GET /codes (100 codes) with remembered access tokens beside the same server asking the database
# for every token (--token-cache-seconds 0), at 64 and 256 connections. Both servers run at once
# on one SQLite file and are measured in turns, several rounds each, so that a busy machine weighs
# on both alike; the median of the rounds is printed.
#   bench/server/run_token_cache.sh [BUILD_DIR]     (default build/release; builds nothing)
# Prints "tokens CONNECTIONS CACHED_REQ_S UNCACHED_REQ_S CACHED_P99_US UNCACHED_P99_US".
# KEYFINCH_BENCH_SECONDS per run (default 5), KEYFINCH_BENCH_ROUNDS (default 3). Loopback only.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
# shellcheck source=bench/server/reader_db.sh
. bench/server/reader_db.sh
build="${1:-build/release}"
server_bin="$build/server/keyfinch-server"
require_built "$server_bin"
require_tools wrk
duration="${KEYFINCH_BENCH_SECONDS:-5}s"
rounds="${KEYFINCH_BENCH_ROUNDS:-3}"
cores="$(nproc)"
half=$(( cores > 1 ? cores / 2 : 1 ))

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-tokens-XXXXXX")"
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

db="sqlite:$work/tokens.db"
reader_db "$server_bin" "$db" minimum "$work"

serve_codes "$server_bin" "$db" "$half" "$work/cached.log" minimum
cached_port=$port; pids="$pids $server_pid"
serve_codes "$server_bin" "$db" "$half" "$work/uncached.log" minimum --token-cache-seconds 0
uncached_port=$port; pids="$pids $server_pid"

token_of() {
  curl -sf -X POST "http://127.0.0.1:$1/sessions" -H 'Content-Type: application/json' \
    -d '{"username":"reader","password":"reader-password"}' | grep -o '"access_token":"[^"]*"' | cut -d'"' -f4
}
to_us() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) print n; else if (v ~ /ms$/) print n * 1000; else if (v ~ /s$/) print n * 1000000; else print n }'; }
# measure PORT TOKEN CONNECTIONS -> "req_s p99_us"
measure() {
  local out threads=$(( half < $3 ? half : $3 ))
  out="$(KEYFINCH_TOKEN="$2" wrk -t "$threads" -c "$3" -d "$duration" --latency -s bench/server/get_codes.lua \
    "http://127.0.0.1:$1/codes")"
  echo "$(echo "$out" | awk '/Requests\/sec:/ { print $2 }') $(to_us "$(echo "$out" | awk '$1 == "99%" { print $2 }')")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cached_token="$(token_of "$cached_port")"
uncached_token="$(token_of "$uncached_port")"
echo "GET /codes with remembered tokens beside the database asked every time, ${duration} x $rounds rounds, $half threads"
echo "kind connections cached_req_s uncached_req_s cached_p99_us uncached_p99_us"
for connections in 64 256; do
  : > "$work/c" ; : > "$work/u"
  for _ in $(seq 1 "$rounds"); do
    measure "$cached_port" "$cached_token" "$connections" >> "$work/c"
    measure "$uncached_port" "$uncached_token" "$connections" >> "$work/u"
  done
  echo "tokens $connections $(cut -d' ' -f1 "$work/c" | median) $(cut -d' ' -f1 "$work/u" | median)" \
    "$(cut -d' ' -f2 "$work/c" | median) $(cut -d' ' -f2 "$work/u" | median)"
done
