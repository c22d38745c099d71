#!/usr/bin/env bash
# Load test of a release keyfinch-server, beside nginx in the same run.
#   bench/server/run_wrk.sh [BUILD_DIR]      (default build/release; builds nothing)
# Both servers run on the same cores with the same number of threads (nginx: workers), wrk on
# other cores (see bench_server_cores in bench/serve_codes.sh); each row is measured
# KEYFINCH_BENCH_ROUNDS times (default 3), keyfinch and nginx alternating, and prints the medians
# and the smallest and largest of the per-round ratios. KEYFINCH_WRK_PARTS picks the parts (default
# all: "get 304 post gzip plain fault"); KEYFINCH_SERVER_BIN runs another build of the server.
# 1. GET /codes with 100 codes at 64, 256, 1,024, 2,048 and 4,096 connections, keyfinch-server and
#    nginx (serving the same reply bytes as a static file): requests/s and p99 latency, and their
#    ratios; the same with If-None-Match (each server's 304); and, after the writes, 1,000 codes
#    with gzip accepted beside nginx's gzip_static serving the same compressed bytes, and 1,000
#    codes plain (keyfinch sends it with sendfile(2)) beside nginx with sendfile on.
# 2. Durable POST /codes writes per second on SQLite (WAL, synchronous=FULL) at 1, 8 and 32
#    connections on a list of 100 codes, and at 8 on a list of 50,000, beside SQLite alone (the
#    sqlite3 shell, same file settings and table, one row per transaction) as the reference.
# 3. GET /codes at 64 connections on a server whose sign-ins cost a real (interactive) Argon2id check:
#    alone, during a flood of 404 requests (the reference: what any flood costs), during a flood of
#    failed sign-ins (64 connections, a new user name each), and while
#    another process holds the SQLite write lock with writers waiting: requests/s and p99 beside the
#    run alone, and what the flood and the writers got.
# Needs wrk, nginx (nginx-light), curl, sqlite3. Everything listens on 127.0.0.1 only and stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
ulimit -n "$(ulimit -Hn)"  # 4,096 connections on each side, plus nginx's and the server's own files
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
server_bin="${KEYFINCH_SERVER_BIN:-$build/server/keyfinch-server}"
require_built "$server_bin"
require_tools wrk nginx curl sqlite3 taskset
duration="${KEYFINCH_BENCH_SECONDS:-5}s"
rounds="${KEYFINCH_BENCH_ROUNDS:-3}"
parts=" ${KEYFINCH_WRK_PARTS:-get 304 post gzip plain fault} "
part() { [[ "$parts" == *" $1 "* ]]; }
half="$bench_threads"  # server threads, nginx workers and wrk threads alike

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-bench-XXXXXX")"
chmod 755 "$work"   # nginx workers run as an unprivileged user and read the reply file
server_pid="" nginx_pid="" side_pids=""
cleanup() {
  for pid in $side_pids; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/bench.db"
bench_database "$server_bin" "$db" "$work/codes.json"
bench_code_list 1000 > "$work/codes1000.json"

serve_codes "$server_bin" "$db" "$half" "$work/server.log"
base="http://127.0.0.1:$port"
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

login() { bench_login "$base" "$1" "$2"; }
reader_token="$(login reader reader-password)"
admin_token="$(login admin admin-password)"
curl -sf "$base/codes" -H "Authorization: $reader_token" -o "$work/reply.json"
chmod 644 "$work/reply.json"

# nginx on a free loopback port, serving the same bytes; the large list plain with sendfile, as
# keyfinch-server sends it.
start_nginx "$work" "location = /codes { default_type application/json; alias $work/reply.json; }
    location = /codes1000 { default_type application/json; gzip_static on; alias $work/reply1000.json; }
    location = /plain1000 { default_type application/json; sendfile on; alias $work/reply1000.json; }"
cmp -s "$work/reply.json" <(curl -sf "http://127.0.0.1:$nginx_port/codes") || { echo "nginx serves other bytes" >&2; exit 1; }

# run_wrk URL CONNECTIONS SCRIPT TOKEN -> "requests_per_second p99_us non2xx"
run_wrk() { on_client_cores bash -c '. bench/serve_codes.sh; wrk_measure "$@"' wrk "$1" "$2" "$3" "$4" "$half" "$duration"; }

pinning_note
echo "each row: $rounds rounds of ${duration}, keyfinch and nginx alternating; medians, [smallest-largest] per-round ratio"
echo
if part get; then
echo "GET /codes, 100 codes ($(wc -c < "$work/reply.json") bytes), ${duration} per run, $half server threads / nginx workers / wrk threads"
# side_by_side KEYFINCH_PATH NGINX_PATH CONNECTIONS...: one table row per connection count. The
# request headers come from KEYFINCH_IF_NONE_MATCH / NGINX_IF_NONE_MATCH and KEYFINCH_ACCEPT_ENCODING.
side_by_side() {
  local k_path="$1" n_path="$2" connections round
  shift 2
  printf '%-12s %16s %16s %12s %12s %12s %10s %16s %16s\n' connections keyfinch_req/s nginx_req/s throughput \
    keyfinch_p99 nginx_p99 p99_ratio throughput_spread p99_spread
  for connections in "$@"; do
    : > "$work/rounds"
    for round in $(seq 1 "$rounds"); do
      read -r k_rps k_p99 k_err <<<"$(run_wrk "$base$k_path" "$connections" bench/server/get_codes.lua "$reader_token")"
      read -r n_rps n_p99 n_err <<<"$(KEYFINCH_IF_NONE_MATCH="${NGINX_IF_NONE_MATCH:-}" \
        run_wrk "http://127.0.0.1:$nginx_port$n_path" "$connections" bench/server/get_codes.lua "$reader_token")"
      [ "$k_err" = 0 ] && [ "$n_err" = 0 ] || echo "warning: non-2xx replies (keyfinch $k_err, nginx $n_err)"
      echo "$k_rps $n_rps $k_p99 $n_p99" >> "$work/rounds"
    done
    median_row "$connections" < "$work/rounds"
  done
}
# median_row LABEL < "keyfinch_rps nginx_rps keyfinch_p99 nginx_p99" per round: the medians, the
# median of the per-round ratios and their smallest and largest.
median_row() {
  awk -v c="$1" '
    function median(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
                                        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    { n++; kr[n] = $1; nr[n] = $2; kp[n] = $3; np[n] = $4; tr[n] = $1 / $2; pr[n] = $3 / $4
      if (n == 1 || tr[n] < tmin) tmin = tr[n]; if (n == 1 || tr[n] > tmax) tmax = tr[n]
      if (n == 1 || pr[n] < pmin) pmin = pr[n]; if (n == 1 || pr[n] > pmax) pmax = pr[n] }
    END { printf "%-12s %16.0f %16.0f %11.2fx %10.0fus %10.0fus %9.2fx %16s %16s\n", c, median(kr, n), median(nr, n),
                 median(tr, n), median(kp, n), median(np, n), median(pr, n), sprintf("[%.2f-%.2f]", tmin, tmax),
                 sprintf("[%.2f-%.2f]", pmin, pmax) }'
}
side_by_side /codes /codes 64 256 1024 2048 4096
fi

# The ETag each server gives the reply (nginx's own form for a static file).
if part 304; then
etag_of() { curl -sf -o /dev/null -D - "$@" | awk -F': ' 'tolower($1) == "etag" { sub(/\r$/, "", $2); print $2 }'; }
k_etag="$(etag_of "$base/codes" -H "Authorization: $reader_token")"
n_etag="$(etag_of "http://127.0.0.1:$nginx_port/codes")"
echo
echo "GET /codes with If-None-Match (304, no body), ${duration} per run"
KEYFINCH_IF_NONE_MATCH="$k_etag" NGINX_IF_NONE_MATCH="$n_etag" side_by_side /codes /codes 64 256 1024
fi

if part post; then
echo
echo "Durable POST /codes on SQLite (WAL, synchronous=FULL), ${duration} per run"
# Reference: SQLite alone inserting rows like the server's, one per transaction (autocommit), with
# the server's settings.
sqlite_alone() {
  local rows=3000 probe="$work/alone.db" start end
  rm -f "$probe" "$probe-wal" "$probe-shm"
  {
    echo "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
    echo "CREATE TABLE codes (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL, reward TEXT NOT NULL,"
    echo "  platform TEXT NOT NULL, game TEXT NOT NULL, discovery INTEGER NOT NULL, expiry INTEGER);"
    echo "CREATE UNIQUE INDEX codes_by_text ON codes(code);"
  } | sqlite3 "$probe" >/dev/null
  awk -v n="$rows" 'BEGIN { print "PRAGMA synchronous=FULL;"
    for (i = 0; i < n; i++) printf "INSERT INTO codes (code, reward, platform, game, discovery, expiry) VALUES (%c%05d-ALONE-SQLIT-EXXXX-XXXXX%c, %c3 Golden Keys%c, %cUniversal%c, %cBorderlands 3%c, 1700000000, NULL);\n", 39, i, 39, 39, 39, 39, 39, 39, 39 }' \
    > "$work/alone.sql"
  start="$(date +%s%N)"
  on_server_cores sqlite3 "$probe" < "$work/alone.sql" >/dev/null
  end="$(date +%s%N)"
  awk -v n="$rows" -v ns=$(( end - start )) 'BEGIN { printf "%.0f", n / (ns / 1e9) }'
}
# A list of N codes in import form.
code_file() {
  awk -v n="$1" 'BEGIN { print "["
    for (i = 1; i <= n; i++) printf "{\"code\":\"%05d-LISTA-BBBBB-CCCCC-DDDDD\",\"reward\":\"3 Golden Keys\",\"platform\":\"Universal\",\"game\":\"Borderlands 3\",\"discovery\":\"05/03/2021 17:00:00\",\"expiry\":\"never\"}%s\n", i, (i < n ? "," : "")
    print "]" }' > "$2"
}
# Restarts the server on a list of exactly N codes (sessions are kept).
serve_list_of() {
  stop_server
  code_file "$1" "$work/list-$1.json"
  "$server_bin" codes import "$work/list-$1.json" --replace --database "$db" >/dev/null
  serve_codes "$server_bin" "$db" "$half" "$work/server.log"
  base="http://127.0.0.1:$port"
}
post_rows=()
for size in 100 50000; do
  serve_list_of "$size"
  # 8 connections first, on the list as it is; then the others (the list grows with every write).
  connection_counts="8 1 32"; [ "$size" = 100 ] || connection_counts="8"
  for connections in $connection_counts; do
    : > "$work/post-rounds"
    for round in $(seq 1 "$rounds"); do
      # The machine's load changes: the reference is measured right before and right after each run.
      alone_before="$(sqlite_alone)"
      read -r w_rps w_p99 w_err <<<"$(run_wrk "$base/codes" "$connections" bench/server/post_codes.lua "$admin_token")"
      alone_after="$(sqlite_alone)"
      [ "$w_err" = 0 ] || echo "warning: $w_err writes were refused"
      echo "$w_rps $(( (alone_before + alone_after) / 2 )) $w_p99 $alone_before $alone_after" >> "$work/post-rounds"
    done
    # connections size writes/s alone/s ratio p99 [ratio spread] references
    post_rows+=("$connections $size $(awk '
      function median(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
                                          return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
      { n++; w[n] = $1; s[n] = $2; p[n] = $3; r[n] = $1 / $2; refs = refs (n > 1 ? "," : "") $4 "/" $5
        if (n == 1 || r[n] < lo) lo = r[n]; if (n == 1 || r[n] > hi) hi = r[n] }
      END { printf "%.0f %.0f %.2f %.0f [%.2f-%.2f] %s", median(w, n), median(s, n), median(r, n), median(p, n), lo, hi, refs }' "$work/post-rounds")")
  done
done
echo "SQLite alone: the sqlite3 shell inserting the same rows, one per transaction, right before and after each run"
printf '%-12s %12s %16s %20s %12s %12s %14s   %s\n' connections codes_before writes/s sqlite_alone_rows/s ratio p99 ratio_spread "reference before/after"
for entry in "${post_rows[@]}"; do
  read -r connections size w_rps alone r w_p99 spread refs <<<"$entry"
  printf '%-12s %12s %16s %20s %11sx %10sus %14s   %s\n' "$connections" "$size" "$w_rps" "$alone" "$r" "$w_p99" "$spread" "$refs"
done
read -r rate_100 alone_100 <<<"$(printf '%s\n' "${post_rows[@]}" | awk '$1 == 8 && $2 == 100 { print $3, $4 }')"
read -r rate_50k alone_50k <<<"$(printf '%s\n' "${post_rows[@]}" | awk '$1 == 8 && $2 == 50000 { print $3, $4 }')"
# Raw, and each against the SQLite alone measured beside it (which takes out the machine's changing load).
awk -v a="$rate_50k" -v b="$rate_100" -v ra="$alone_50k" -v rb="$alone_100" 'BEGIN {
  printf "8 connections, 50,000 codes vs 100: %.0f vs %.0f writes/s, %.2fx; beside SQLite alone %.2fx vs %.2fx, %.2fx\n",
         a, b, a / b, a / ra, b / rb, (a / ra) / (b / rb) }'
fi

if part gzip || part plain; then
echo
stop_server
"$server_bin" codes import "$work/codes1000.json" --replace --database "$db" >/dev/null
serve_codes "$server_bin" "$db" "$half" "$work/server.log"
base="http://127.0.0.1:$port"
reader_token="$(login reader reader-password)"
# nginx's gzip_static gets the very bytes this server sends gzip-coded, beside the plain ones.
curl -sf "$base/codes" -H "Authorization: $reader_token" -o "$work/reply1000.json"
curl -sf "$base/codes" -H "Authorization: $reader_token" -H 'Accept-Encoding: gzip' -o "$work/reply1000.json.gz"
chmod 644 "$work/reply1000.json" "$work/reply1000.json.gz"
cmp -s "$work/reply1000.json.gz" <(curl -sf -H 'Accept-Encoding: gzip' "http://127.0.0.1:$nginx_port/codes1000") ||
  { echo "nginx serves other gzip bytes" >&2; exit 1; }
echo "GET /codes, 1,000 codes, gzip accepted ($(wc -c < "$work/reply1000.json.gz") of $(wc -c < "$work/reply1000.json") bytes), ${duration} per run"
part gzip && KEYFINCH_ACCEPT_ENCODING=gzip side_by_side /codes /codes1000 64 256 1024
if part plain; then
  cmp -s "$work/reply1000.json" <(curl -sf "http://127.0.0.1:$nginx_port/plain1000") ||
    { echo "nginx serves other plain bytes" >&2; exit 1; }
  echo
  echo "GET /codes, 1,000 codes plain ($(wc -c < "$work/reply1000.json") bytes; keyfinch by sendfile(2), nginx with sendfile on), ${duration} per run"
  side_by_side /codes /plain1000 64 256 1024
fi
fi

part fault || exit 0
echo
stop_server
"$server_bin" codes import "$work/codes.json" --replace --database "$db" >/dev/null  # back to 100 codes
# Sign-ins now cost what they cost in production; the accounts were made at the minimum cost, so
# the flood uses unknown names, whose decoy check runs at the serve cost.
# shellcheck disable=SC2086  # KEYFINCH_BENCH_SERVE_ARGS is a list of words
serve_codes "$server_bin" "$db" "$half" "$work/server.log" interactive ${KEYFINCH_BENCH_SERVE_ARGS:-}
base="http://127.0.0.1:$port"
reader_token="$(login reader reader-password)"
admin_token="$(login admin admin-password)"
db_path="${db#sqlite:}"
echo "GET /codes at 64 connections beside a fault, each run right after one alone (the reference),"
echo "${duration} per run, interactive Argon2id"
printf '%-32s %12s %12s %9s %10s %10s %9s   %s\n' condition alone_req/s req/s ratio alone_p99 p99 ratio "what the other load got"
reads() { run_wrk "$base/codes" 64 bench/server/get_codes.lua "$reader_token"; }
# wrk_side SECONDS CONNECTIONS SCRIPT TOKEN OUTFILE PATH: a second load beside the measured one (its
# timeout is above --write-wait, so a waiting writer's 503 is counted as a reply).
wrk_side() {
  KEYFINCH_TOKEN="$4" taskset -c "$bench_client_cores" wrk -t 1 -c "$2" -d "${1}s" --timeout 10s -s "$3" "$base/$6" > "$5" 2>&1 &
  side_pids="$side_pids $!"
}
side_seconds=$(( ${duration%s} + 2 ))
side_summary() {  # "N requests, M not 2xx" of a side run
  awk '/requests in/ { n = $1 } /Non-2xx or 3xx responses:/ { e = $5 } END { printf "%d requests, %d not 2xx", n, e }' "$1"
}
# beside CONDITION NOTE_FILE NOTE_PREFIX START_COMMAND...: reads alone, then reads while the
# command's load runs, one row.
beside() {
  local condition="$1" note_file="$2" prefix="$3"
  shift 3
  read -r a_rps a_p99 a_err <<<"$(reads)"
  "$@"
  sleep 1
  read -r b_rps b_p99 b_err <<<"$(reads)"
  wait $side_pids 2>/dev/null || true; side_pids=""
  awk -v c="$condition" -v ar="$a_rps" -v r="$b_rps" -v ap="$a_p99" -v p="$b_p99" -v e=$(( a_err + b_err )) \
      -v n="$prefix$(side_summary "$note_file")" 'BEGIN {
    printf "%-32s %12.0f %12.0f %8.2fx %8.0fus %8.0fus %8.2fx   %s%s\n", c, ar, r, r / ar, ap, p, p / ap, n,
           (e > 0 ? " (" e " reads not 2xx)" : "") }'
}
flood_404() { wrk_side "$side_seconds" 64 bench/server/not_found_flood.lua "" "$work/cheap.txt" nowhere; }
flood_sign_in() { wrk_side "$side_seconds" 64 bench/server/sign_in_flood.lua "" "$work/flood.txt" sessions; }
# Another process holds the write lock for the whole run; writers queue and get 503 after --write-wait.
hold_write_lock() {
  { echo "BEGIN IMMEDIATE;"; sleep $(( side_seconds + 1 )); echo "ROLLBACK;"; } | sqlite3 "$db_path" &
  side_pids="$side_pids $!"
  sleep 0.5
  wrk_side "$side_seconds" 4 bench/server/post_codes.lua "$admin_token" "$work/writers.txt" codes
}
beside "404 flood (reference)" "$work/cheap.txt" "flood: " flood_404
beside "sign-in flood" "$work/flood.txt" "flood (401 or 503 busy): " flood_sign_in
beside "SQLite write lock held" "$work/writers.txt" "writers: " hold_write_lock
