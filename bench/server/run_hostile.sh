#!/usr/bin/env bash
# A release keyfinch-server while hostile clients hold it: GET /codes (100 codes) at 64 connections
# with wrk, each run right after one alone (the reference), beside
#   - 10,000 idle connections (half send nothing, half the start of a request head), with the
#     server's resident memory before and with them (per connection), and how many of them the
#     server closed after its read timeout;
#   - slow-loris: 1,000 connections that send a request head a byte a second, reopened when closed;
#   - a flood of 64 KiB headers, and a flood of POSTs that announce and send 10 MB (8 clients each).
#   bench/server/run_hostile.sh [BUILD_DIR]   (default build/release; builds nothing)
# KEYFINCH_BENCH_SECONDS: seconds per wrk run (default 5); KEYFINCH_BENCH_IDLE: idle connections
# (default 10000). Needs wrk and curl. Loopback only (the hostile clients use 127.0.0.2-9 as their
# source addresses); everything stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
server_bin="$build/server/keyfinch-server"
hostile_bin="$build/bench/server/hostile_clients"
require_built "$server_bin" "$hostile_bin"
require_tools wrk curl
duration="${KEYFINCH_BENCH_SECONDS:-5}"
idle="${KEYFINCH_BENCH_IDLE:-10000}"
read_timeout=10
cores="$(nproc)"
half=$(( cores > 1 ? cores / 2 : 1 ))
# Each idle connection is a descriptor here and one in the server (which raises its own limit).
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
[ "$(ulimit -n)" -gt $(( idle + 200 )) ] || { echo "ulimit -n $(ulimit -n) is too low for $idle connections" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-hostile-XXXXXX")"
server_pid="" side_pids=""
cleanup() {
  for pid in $side_pids; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/bench.db"
bench_database "$server_bin" "$db" "$work/codes.json"
serve_codes "$server_bin" "$db" "$half" "$work/server.log" minimum --read-timeout "$read_timeout"
base="http://127.0.0.1:$port"
token="$(bench_login "$base" reader reader-password)"
reads() { wrk_measure "$base/codes" 64 bench/server/get_codes.lua "$token" "$half" "${duration}s"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
# hostile MODE CONNECTIONS SECONDS OUTFILE [partial]: hostile clients in the background.
hostile() {
  "$hostile_bin" "$1" "$port" "$2" "$3" ${5:+"$5"} >"$4" 2>&1 &
  side_pids="$side_pids $!"
}
wait_ready() {  # until each named output says "ready"
  local file
  for file in "$@"; do
    for _ in $(seq 1 600); do grep -q '^ready' "$file" && break; sleep 0.05; done
  done
}
summary() { sed -n 's/^summary: //p' "$@" | paste -sd ';' -; }
row() {  # CONDITION ALONE_RPS RPS ALONE_P99 P99 ERRORS NOTE
  awk -v c="$1" -v ar="$2" -v r="$3" -v ap="$4" -v p="$5" -v e="$6" -v n="$7" 'BEGIN {
    printf "%-32s %12.0f %12.0f %8.2fx %8.0fus %8.0fus %8.2fx   %s%s\n", c, ar, r, r / ar, ap, p, p / ap, n,
           (e > 0 ? " (" e " reads not 2xx)" : "") }'
}

echo "GET /codes at 64 connections beside hostile clients, each run right after one alone (the"
echo "reference), ${duration}s per run, $half server threads, read timeout ${read_timeout}s"
printf '%-32s %12s %12s %9s %10s %10s %9s   %s\n' condition alone_req/s req/s ratio alone_p99 p99 ratio "what the hostile clients got"

# Idle connections: held for the whole read timeout and a little more, so the server's closing of
# them is seen.
read -r a_rps a_p99 a_err <<<"$(reads)"
rss_before="$(rss_kib)"
hold=$(( read_timeout + 4 ))
hostile idle $(( idle / 2 )) "$hold" "$work/idle-silent.txt"
hostile idle $(( idle - idle / 2 )) "$hold" "$work/idle-partial.txt" partial
wait_ready "$work/idle-silent.txt" "$work/idle-partial.txt"
rss_with="$(rss_kib)"
read -r b_rps b_p99 b_err <<<"$(reads)"
rss_after_reads="$(rss_kib)"
wait $side_pids 2>/dev/null || true; side_pids=""
row "$idle idle conn" "$a_rps" "$b_rps" "$a_p99" "$b_p99" $(( a_err + b_err )) "$(summary "$work"/idle-*.txt)"
awk -v n="$idle" -v b="$rss_before" -v w="$rss_with" -v r="$rss_after_reads" -v now="$(rss_kib)" 'BEGIN {
  printf "resident memory: %d KiB alone, %d KiB with %d idle connections (%.2f KiB each), %d KiB after the reads, %d KiB once they were closed\n",
         b, w, n, (w - b) / n, r, now }'

# side CONDITION MODE CONNECTIONS: reads alone, then reads beside the hostile clients.
side() {
  read -r a_rps a_p99 a_err <<<"$(reads)"
  hostile "$2" "$3" $(( duration + 2 )) "$work/$2.txt"
  [ "$2" = slowloris ] && wait_ready "$work/$2.txt"
  sleep 1
  read -r b_rps b_p99 b_err <<<"$(reads)"
  wait $side_pids 2>/dev/null || true; side_pids=""
  row "$1" "$a_rps" "$b_rps" "$a_p99" "$b_p99" $(( a_err + b_err )) "$(summary "$work/$2.txt")"
}
side "slow-loris, 1,000 conn" slowloris 1000
side "64 KiB headers flood" headers 8
side "10 MB bodies flood" bodies 8
