#!/usr/bin/env bash
# Connection storms on a release keyfinch-server, beside nginx in the same run, interleaved.
#   bench/server/run_storm.sh [BUILD_DIR]      (default build/release; builds nothing)
# 1. KEYFINCH_STORM_CLIENTS (default 10,000) clients connect at the same instant; each signs in with
#    the one shared reader account (interactive Argon2id) and fetches the 100-code list with gzip
#    accepted. Reference: nginx's gzip_static serving the same compressed bytes to the same storm
#    (without the sign-in). Time to the last answer, the clients' p50/p99/max, errors, and the
#    server's peak resident memory (nginx: its workers' together). The server starts afresh each
#    round, so the storm meets it cold, as after a restart.
# 2. 3,072 clients connecting at once while 1,024 connections keep the server busy (wrk on GET
#    /codes): the joiners' p99 and max from the storm's start to their answer, beside nginx under
#    the same load.
# Rounds alternate keyfinch and nginx (KEYFINCH_STORM_ROUNDS, default 3). Prints one line per run
# ("storm|join SERVER ROUND clients last_ms p50_ms p99_ms max_ms errors peak_rss_kib") and then the
# medians with their spread ("median ... [min-max]"). KEYFINCH_SERVER_BIN runs another build of the
# server (a before/after comparison). Loopback only; everything stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
# shellcheck source=bench/server/reader_db.sh
. bench/server/reader_db.sh
build="${1:-build/release}"
server_bin="${KEYFINCH_SERVER_BIN:-$build/server/keyfinch-server}"
storm_bin="$build/bench/server/connection_storm"
require_built "$server_bin" "$storm_bin"
require_tools wrk nginx curl taskset
clients="${KEYFINCH_STORM_CLIENTS:-10000}"
joiners="${KEYFINCH_STORM_JOINERS:-3072}"
busy="${KEYFINCH_STORM_BUSY:-1024}"
rounds="${KEYFINCH_STORM_ROUNDS:-3}"
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-storm-XXXXXX")"
chmod 755 "$work"
server_pid="" nginx_pid="" busy_pid=""
stop_server() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  server_pid=""
}
cleanup() {
  [ -n "$busy_pid" ] && { kill "$busy_pid" 2>/dev/null; wait "$busy_pid" 2>/dev/null; } || true
  stop_server
  [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/storm.db"
reader_db "$server_bin" "$db" interactive "$work"
start_server() {
  serve_codes "$server_bin" "$db" "$bench_threads" "$work/server.log" interactive --trusted-proxy 127.0.0.1
}

# The reply bytes nginx serves: the server's own, plain and gzip-coded.
start_server
token="$(bench_login "http://127.0.0.1:$port" reader reader-password)"
curl -sf "http://127.0.0.1:$port/codes" -H "Authorization: $token" -o "$work/reply.json"
curl -sf "http://127.0.0.1:$port/codes" -H "Authorization: $token" -H 'Accept-Encoding: gzip' -o "$work/reply.json.gz"
chmod 644 "$work/reply.json" "$work/reply.json.gz"
stop_server
start_nginx "$work" "location = /codes { default_type application/json; gzip_static on; alias $work/reply.json; }"
cmp -s "$work/reply.json.gz" <(curl -sf -H 'Accept-Encoding: gzip' "http://127.0.0.1:$nginx_port/codes") ||
  { echo "nginx serves other gzip bytes" >&2; exit 1; }

# Peak resident memory in KiB of the given processes together.
peak_kib() { for pid in "$@"; do awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"; done | awk '{ s += $1 } END { print s + 0 }'; }
nginx_workers() { pgrep -P "$nginx_pid" | tr '\n' ' '; }
# storm_line KIND SERVER ROUND OUTPUT PEAK_KIB: one result line from connection_storm's output.
storm_line() {
  echo "$4" | grep -e '^  failed' -e '^signed_in' >&2 || true
  echo "$4" | head -1 | awk -v k="$1" -v s="$2" -v r="$3" -v m="$5" '{
    for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "%s %s %s %s %s %s %s %s %s %s\n", k, s, r, v["clients"], v["last_ms"], v["p50_ms"], v["p99_ms"], v["max_ms"], v["errors"], m }'
}
storm() { on_client_cores "$storm_bin" 127.0.0.1 "$@" || true; }
# A wrk load that keeps BUSY connections busy while the joiners arrive; returns once wrk has
# connected them (its first requests are answered).
busy_load() {
  KEYFINCH_TOKEN="$2" taskset -c "$bench_client_cores" wrk -t "$bench_threads" -c "$busy" -d 30s -s bench/server/get_codes.lua "$1" \
    >"$work/busy.txt" 2>&1 &
  busy_pid=$!
  local url="$1"
  for _ in $(seq 1 200); do
    [ "$(ss -Htn state established "( dport = :${url##*:} )" 2>/dev/null | wc -l)" -ge "$busy" ] && break
    sleep 0.01
  done
  sleep 1  # the load at its steady rate, not its ramp
}
stop_busy() { kill "$busy_pid" 2>/dev/null; wait "$busy_pid" 2>/dev/null || true; busy_pid=""; }

pinning_note
echo "storm: $clients clients at once, sign-in + GET /codes (gzip, $(wc -c <"$work/reply.json.gz") bytes); nginx: GET of the same gzip bytes"
echo "join: $joiners clients at once beside $busy busy connections (wrk, GET /codes)"
echo "kind server round clients last_ms p50_ms p99_ms max_ms errors peak_rss_kib"
results="$work/results"
: >"$results"
for round in $(seq 1 "$rounds"); do
  start_server
  out="$(storm "$port" "$clients" "$bench_threads" /codes reader reader-password)"
  storm_line storm keyfinch "$round" "$out" "$(peak_kib "$server_pid")" | tee -a "$results"
  stop_server

  out="$(storm "$nginx_port" "$clients" "$bench_threads" /codes)"
  # shellcheck disable=SC2046  # a list of process ids
  storm_line storm nginx "$round" "$out" "$(peak_kib $(nginx_workers))" | tee -a "$results"

  start_server
  token="$(bench_login "http://127.0.0.1:$port" reader reader-password)"
  busy_load "http://127.0.0.1:$port/codes" "$token"
  out="$(storm "$port" "$joiners" "$bench_threads" /codes --token "$token")"
  storm_line join keyfinch "$round" "$out" "$(peak_kib "$server_pid")" | tee -a "$results"
  stop_busy
  stop_server

  busy_load "http://127.0.0.1:$nginx_port/codes" "-"
  out="$(storm "$nginx_port" "$joiners" "$bench_threads" /codes)"
  # shellcheck disable=SC2046
  storm_line join nginx "$round" "$out" "$(peak_kib $(nginx_workers))" | tee -a "$results"
  stop_busy
done

# Medians over the rounds with the smallest and largest, per kind and server.
echo "kind server rounds last_ms p99_ms max_ms errors peak_rss_kib (median [min-max])"
for kind in storm join; do
  for server in keyfinch nginx; do
    awk -v k="$kind" -v s="$server" '$1 == k && $2 == s' "$results" | sort -n -k5 >"$work/sel"
    [ -s "$work/sel" ] || continue
    col() { awk -v c="$1" '{ print $c }' "$work/sel" | sort -n | awk '{ v[NR] = $1 } END {
      printf "%s [%s-%s]", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
    echo "median $kind $server $(wc -l <"$work/sel") $(col 5) $(col 7) $(col 8) $(col 9) $(col 10)"
  done
done
