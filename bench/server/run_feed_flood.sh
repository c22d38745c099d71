#!/usr/bin/env bash
# A release keyfinch-server with a large list (default 50,000 codes) while anonymous clients flood
# its public feed with queries that differ from each other: parameters the feeds ignore (?x=N),
# and valid filters that match no code (?game=...N&live=1), at 64 connections with wrk (each
# revalidated with "If-None-Match: *": the server finds or builds the feed and answers 304).
# Beside each flood, readers revalidate GET /codes (If-None-Match, 304) at 64 connections; each
# run is right after the same read run alone (the reference). Reported: the reads' rate and p99
# beside the flood against alone, what the flood got, and the server's resident memory growth; a
# flood of 404s comes first as the reference for what any flood of requests costs the reads.
#   bench/server/run_feed_flood.sh [BUILD_DIR] [SERVER_BIN]   (default build/release; builds nothing)
# SERVER_BIN runs another build of the server (an older one, for a before/after comparison).
# KEYFINCH_BENCH_SECONDS: seconds per run (default 5); KEYFINCH_BENCH_CODES: codes (default 50000).
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
server_bin="${2:-$build/server/keyfinch-server}"
require_built "$server_bin"
require_tools wrk curl python3
duration="${KEYFINCH_BENCH_SECONDS:-5}"
count="${KEYFINCH_BENCH_CODES:-50000}"
cores="$(nproc)"
half=$(( cores > 1 ? cores / 2 : 1 ))

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-feed-flood-XXXXXX")"
server_pid="" flood_pid=""
cleanup() {
  [ -n "$flood_pid" ] && kill "$flood_pid" 2>/dev/null && wait "$flood_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/bench.db"
KEYFINCH_PASSWORD=reader-password "$server_bin" account add reader --role reader --password-cost minimum --database "$db" >/dev/null
# Codes of three games on four platforms, a fifth of them expired.
python3 - "$count" > "$work/codes.json" <<'PY'
import json, sys
digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
def text(i):
    s = ""
    for _ in range(4):
        s = digits[i % 36] + s
        i //= 36
    return "F" + s + "-AAAAA-BBBBB-CCCCC-DDDDD"
games = ["Borderlands 3", "Borderlands 2", "Borderlands: The Pre-Sequel"]
platforms = ["Universal", "Xbox", "PlayStation", "PC"]
print(json.dumps([{"code": text(i), "reward": "3 Golden Keys", "platform": platforms[i % 4],
                   "game": games[i % 3], "discovery": "05/03/2021 17:00:00",
                   "expiry": "06/03/2021 17:00:00" if i % 5 == 0 else "never"}
                  for i in range(int(sys.argv[1]))]))
PY
"$server_bin" codes import "$work/codes.json" --database "$db" >/dev/null
serve_codes "$server_bin" "$db" "$half" "$work/server.log" minimum
base="http://127.0.0.1:$port"
token="$(bench_login "$base" reader reader-password)"
etag="$(curl -sf -D - -o /dev/null -H "Authorization: $token" "$base/codes" | awk 'tolower($1) == "etag:" { print $2 }' | tr -d '\r')"
# The whole feeds once, as a reader would have fetched them before the flood.
curl -sf -o /dev/null "$base/feed.json"; curl -sf -o /dev/null "$base/feed.atom"
reads() { KEYFINCH_IF_NONE_MATCH="$etag" wrk_measure "$base/codes" 64 bench/server/get_codes.lua "$token" "$half" "${duration}s"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }

echo "GET /codes revalidated (304) at 64 connections, $count codes, beside a feed flood; each run right"
echo "after the same reads alone (the reference), ${duration}s per run, $half server threads"
printf '%-26s %12s %12s %8s %10s %10s %8s %12s %12s\n' flood alone_req/s req/s ratio alone_p99 p99 ratio flood_req/s rss_growth
for kind in notfound ignored filters; do
  read -r a_rps a_p99 _ <<<"$(reads)"
  rss_before="$(rss_kib)"
  KEYFINCH_FEED_FLOOD="$kind" wrk -t "$half" -c 64 -d "$(( duration + 2 ))s" -s bench/server/feed_flood.lua "$base/feed.json" >"$work/flood-$kind.txt" 2>&1 &
  flood_pid=$!
  read -r b_rps b_p99 b_err <<<"$(reads)"
  wait "$flood_pid" || true; flood_pid=""
  rss_after="$(rss_kib)"
  flood_rps="$(awk '/Requests\/sec:/ { print $2 }' "$work/flood-$kind.txt")"
  awk -v c="$kind" -v ar="$a_rps" -v r="$b_rps" -v ap="$a_p99" -v p="$b_p99" -v f="$flood_rps" \
      -v g="$(( (rss_after - rss_before) / 1024 ))" -v e="$b_err" 'BEGIN {
    printf "%-26s %12.0f %12.0f %7.2fx %8.0fus %8.0fus %7.2fx %12.0f %9d MiB%s\n", c, ar, r, r / ar, ap, p, p / ap, f, g,
           (e > 0 ? " (" e " reads not 2xx/3xx)" : "") }'
done
