#!/usr/bin/env bash
# 10,000 open event streams (GET /events) beside a GET /codes load on a release keyfinch-server.
#   bench/server/run_event_streams.sh [BUILD_DIR]   (default build/release; builds nothing)
# 1. GET /codes with wrk (64 connections) on the server alone: the reference rate.
# 2. 10,000 streams opened and held by another process (bench/server/hold_streams.py); the
#    server's resident memory before and after, per stream.
# 3. The same wrk run with the streams open: its rate beside the reference (goal: within 10%).
# 4. A code added: how long until every one of the 10,000 streams has heard the new version.
# KEYFINCH_BENCH_STREAMS changes the number of streams, KEYFINCH_BENCH_SECONDS the wrk runs.
# Needs wrk, curl, python3. Loopback only; everything stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
ulimit -n "$(ulimit -Hn)"
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
server_bin="$build/server/keyfinch-server"
require_built "$server_bin"
require_tools wrk curl
streams="${KEYFINCH_BENCH_STREAMS:-10000}"
duration="${KEYFINCH_BENCH_SECONDS:-5}s"
cores="$(nproc)"
half=$(( cores > 1 ? cores / 2 : 1 ))
[ "$(ulimit -n)" -gt $(( streams + 1000 )) ] || { echo "need more than $streams open files (ulimit -n)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-bench-XXXXXX")"
server_pid="" holder_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/bench.db"
bench_database "$server_bin" "$db" "$work/codes.json"
serve_codes "$server_bin" "$db" "$half" "$work/server.log" minimum --max-event-streams $(( streams + 100 ))
base="http://127.0.0.1:$port"
token="$(bench_login "$base" reader reader-password)"
admin="$(bench_login "$base" admin admin-password)"
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }

wrk_measure "$base/codes" 64 bench/server/get_codes.lua "$token" "$half" "$duration" >/dev/null  # warm-up
read -r alone_rps alone_p99 _ <<<"$(wrk_measure "$base/codes" 64 bench/server/get_codes.lua "$token" "$half" "$duration")"
rss_before="$(rss_kib)"

mkfifo "$work/holder.in"
/usr/bin/python3 bench/server/hold_streams.py "$port" "$streams" <"$work/holder.in" >"$work/holder.out" 2>&1 &
holder_pid=$!
exec 3>"$work/holder.in"
for _ in $(seq 1 1200); do
  grep -q "^open $streams" "$work/holder.out" && break
  kill -0 "$holder_pid" 2>/dev/null || { cat "$work/holder.out" >&2; exit 1; }
  sleep 0.1  # polls the holder's line that says every stream is open
done
grep -q "^open $streams" "$work/holder.out" || { echo "the streams did not open" >&2; cat "$work/holder.out" >&2; exit 1; }
rss_open="$(rss_kib)"

read -r with_rps with_p99 _ <<<"$(wrk_measure "$base/codes" 64 bench/server/get_codes.lua "$token" "$half" "$duration")"

echo change >&3
curl -sf -o /dev/null -X POST "$base/codes" -H 'Content-Type: application/json' -H "Authorization: $admin" \
  -d '{"code":"EVENT-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"now","expiry":"never"}'
for _ in $(seq 1 600); do
  grep -q '^heard' "$work/holder.out" && break
  sleep 0.1  # polls the holder's line that says every stream heard the change
done
heard="$(grep '^heard' "$work/holder.out" | awk '{ print $4 }')"
rss_after="$(rss_kib)"

per_stream=$(awk -v a="$rss_open" -v b="$rss_before" -v n="$streams" 'BEGIN { printf "%.2f", (a - b) / n }')
rate=$(awk -v a="$with_rps" -v b="$alone_rps" 'BEGIN { printf "%.3f", a / b }')
printf '%-54s %12s\n' "GET /codes alone (req/s, p99 us)" "$alone_rps $alone_p99"
printf '%-54s %12s\n' "GET /codes beside $streams open streams (req/s, p99 us)" "$with_rps $with_p99"
printf '%-54s %12s\n' "rate with streams / rate alone (goal >= 0.90)" "$rate"
printf '%-54s %12s\n' "server RSS before, with streams, after a change (KiB)" "$rss_before $rss_open $rss_after"
printf '%-54s %12s\n' "resident memory per open stream (KiB)" "$per_stream"
printf '%-54s %12s\n' "a code added -> every stream heard it (ms)" "${heard:--}"
echo "event_streams rate_ratio=$rate kib_per_stream=$per_stream fanout_ms=${heard:--}"
