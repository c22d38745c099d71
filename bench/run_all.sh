#!/usr/bin/env bash
# Runs every benchmark in bench/ on a release build and prints one table: each measure beside the
# reference measured in the same run, their ratio, and the goal where there is one.
#   bash bench/run_all.sh            (KEYFINCH_BENCH_SECONDS: seconds per wrk run, default 5)
# The servers and their references run pinned to the same cores with the same thread count, the
# load on other cores (KEYFINCH_BENCH_SERVER_CORES, KEYFINCH_BENCH_CLIENT_CORES, see
# bench/serve_codes.sh); the server rows alternate keyfinch and the reference over
# KEYFINCH_BENCH_ROUNDS rounds (default 3) and show medians, with the smallest and largest
# per-round ratio in brackets. KEYFINCH_BENCH_PARTS picks benchmarks (default all: "service model
# handler wrk storm burst tokens hostile streams window memory push freshness cold").
# The full output of each benchmark is kept in a scratch folder whose path is printed. A benchmark
# that cannot run here (a missing tool) is reported in the table, not fatal. Loopback only.
set -uo pipefail
# The script is one block, read whole before it runs, so an edit to it during a long run cannot
# change or break that run.
{
cd "$(dirname "$0")/.." || exit 1
build=build/release
jobs="${KEYFINCH_BUILD_JOBS:-4}"

cmake --preset release >/dev/null || exit 1
cmake --build --preset release -j "$jobs" >/dev/null || { echo "release build failed" >&2; exit 1; }

logs="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-bench-all-XXXXXX")"
rows=()
bench_parts=" ${KEYFINCH_BENCH_PARTS:-service model handler wrk storm burst tokens hostile streams window memory push freshness cold} "
want() { [[ "$bench_parts" == *" $1 "* ]]; }
# row MEASURE VALUE REFERENCE_NAME REFERENCE_VALUE RATIO GOAL
row() { rows+=("$(printf '%-50s|%14s|%-28s|%14s|%22s|%s' "$1" "$2" "$3" "$4" "$5" "$6")"); }
missing() { row "$1" "-" "$2" "-" "-" "not run: $3"; }

# Real time of one Google Benchmark line in microseconds ("NAME   123 ns   120 ns ...").
gbench_us() {
  awk -v name="$2" '$1 == name { v = $2; u = $3
    if (u == "ns") v /= 1000; else if (u == "ms") v *= 1000; else if (u == "s") v *= 1000000
    printf "%.1f", v; exit }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2fx", a / b }'; }

echo "running the benchmarks (logs in $logs) ..." >&2

# The client reading a 1,000-code reply, beside simdjson reading every member of the same bytes.
if want service; then
if "$build/bench/service/service_bench" --benchmark_min_time=0.5 >"$logs/service.txt" 2>&1; then
  ours="$(gbench_us "$logs/service.txt" BM_ParseCodeListReply)"
  ref="$(gbench_us "$logs/service.txt" BM_SimdjsonReadsTheSameBytes)"
  row "reading a 1,000-code reply (us)" "$ours" "simdjson reads every member" "$ref" "$(ratio "$ours" "$ref")" "<= 4x"
else
  missing "reading a 1,000-code reply" "simdjson" "service_bench failed"
fi
fi

# The four display texts of 1,000 codes, beside fmt formatting the already split numbers.
if want model; then
if "$build/bench/model/model_bench" --benchmark_min_time=0.5 --benchmark_filter=VsReference \
    >"$logs/model.txt" 2>&1; then
  r="$(grep -o 'ratio=[0-9.]*' "$logs/model.txt" | head -1 | cut -d= -f2)"
  share="$(grep -o 'derivedFrameShare=[0-9.e-]*' "$logs/model.txt" | head -1 | cut -d= -f2)"
  refshare="$(grep -o 'referenceFrameShare=[0-9.e-]*' "$logs/model.txt" | head -1 | cut -d= -f2)"
  row "display texts of 1,000 codes (frame share)" "$(printf '%.4f' "$share")" "fmt on split numbers" \
    "$(printf '%.4f' "$refshare")" "$(printf '%.2fx' "${r:-0}")" "-"
else
  missing "display texts of 1,000 codes" "fmt" "model_bench failed"
fi
fi

# GET /codes through the handler alone, beside reading and encoding the list on every request.
if want handler; then
if "$build/bench/server/server_bench" --benchmark_min_time=0.5 >"$logs/server_handler.txt" 2>&1; then
  ours="$(gbench_us "$logs/server_handler.txt" GetCodesThroughHandler)"
  ref="$(gbench_us "$logs/server_handler.txt" ReferenceReadAndEncodeEachTime)"
  row "GET /codes in the handler (us)" "$ours" "read+encode each time" "$ref" "$(ratio "$ours" "$ref")" "-"
  # Putting the reply on the wire: the kept head with the date spliced in, beside Beast's serializer.
  wire_ns() { awk -v name="$1" '$1 == name { v = $2; u = $3
    if (u == "us") v *= 1000; else if (u == "ms") v *= 1000000
    printf "%.2f", v; exit }' "$logs/server_handler.txt"; }
  ours="$(wire_ns WireReplyWithDateSpliced)" ref="$(wire_ns ReferenceBeastSerializer)"
  row "GET /codes reply head per request (ns)" "$ours" "Beast serializer, same reply" "$ref" "$(ratio "$ours" "$ref")" "-"
else
  missing "GET /codes in the handler" "read+encode" "server_bench failed"
fi
fi

# The server over HTTP beside nginx serving the same bytes; durable writes beside the disk.
if want wrk; then
if bash bench/server/run_wrk.sh "$build" >"$logs/wrk.txt" 2>&1; then
  awk '/^GET \/codes, 100 codes/ { kind = "get"; next } /^GET \/codes with If-None-Match/ { kind = "304"; next }
       /^GET \/codes, 1,000 codes, gzip/ { kind = "gzip"; next } /^GET \/codes, 1,000 codes plain/ { kind = "plain"; next }
       /^Durable POST/ { kind = "post"; next }
       /^[A-Z]/ && !/^SQLite alone/ { kind = "" }
       kind == "post" && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { print "post", $1, $3, $4, $2, $5, $7; next }
       kind != "" && kind != "post" && $1 ~ /^[0-9]+$/ { print kind, $1, $2, $3, $5, $6, $4 " " $8, $7 " " $9 }' \
    "$logs/wrk.txt" | sed -E 's/ \[/_[/g' >"$logs/wrk.rows"
  while read -r kind c a b pa pb tr pr; do
    tr="${tr/_/ }" pr="${pr/_/ }"
    case "$kind" in
      get)
        pa="${pa%us}" pb="${pb%us}"
        row "GET /codes, 100 codes, $c conn (req/s)" "$a" "nginx, same bytes" "$b" "$tr" ">= 1.2x"
        row "GET /codes, 100 codes, $c conn (p99 us)" "$pa" "nginx p99" "$pb" "$pr" "<= 1.0x" ;;
      304)
        pa="${pa%us}" pb="${pb%us}"
        row "GET /codes If-None-Match, $c conn (req/s)" "$a" "nginx's 304" "$b" "$tr" ">= 1.0x"
        row "GET /codes If-None-Match, $c conn (p99 us)" "$pa" "nginx's 304 p99" "$pb" "$pr" "-" ;;
      gzip)
        pa="${pa%us}" pb="${pb%us}"
        row "GET /codes, 1,000 codes gzip, $c conn (req/s)" "$a" "nginx gzip_static" "$b" "$tr" ">= 1.0x"
        row "GET /codes, 1,000 codes gzip, $c conn (p99 us)" "$pa" "nginx gzip_static p99" "$pb" "$pr" "<= 1.0x" ;;
      plain)
        pa="${pa%us}" pb="${pb%us}"
        row "GET /codes, 1,000 codes plain, $c conn (req/s)" "$a" "nginx, sendfile on" "$b" "$tr" ">= 1.0x"
        row "GET /codes, 1,000 codes plain, $c conn (p99 us)" "$pa" "nginx, sendfile on, p99" "$pb" "$pr" "-" ;;
      post)
        goal="-"; [ "$c" = 1 ] && goal=">= 0.9x"; [ "$c" = 8 ] && goal=">= 2x"; [ "$c" = 32 ] && goal=">= 5x"
        row "durable POST /codes, $c conn, $pa codes (writes/s)" "$a" "SQLite alone, 1 row per txn" "$b" "${pb/_/ }" "$goal" ;;
    esac
  done <"$logs/wrk.rows"
  read -r big small big_vs small_vs < <(awk '/^8 connections, 50,000 codes vs 100:/ {
    print $7, $9, $15, $17 }' "$logs/wrk.txt" | tr -d 'x,')
  row "durable POST /codes, 8 conn, 50,000 codes" "${big:--}" "the same at 100 codes" "${small:--}" \
    "$(ratio "${big:-}" "${small:-}")" ">= 0.8x"
  row "  the same, each vs SQLite alone beside it" "${big_vs:--}x" "the same at 100 codes" "${small_vs:--}x" \
    "$(ratio "${big_vs:-}" "${small_vs:-}")" ">= 0.8x"
  # GET /codes while another load hits the server, beside the same run without it.
  while IFS='|' read -r condition alone rps _ alone_p99 p99 _; do
    row "GET /codes beside $condition (req/s)" "$rps" "alone, just before" "$alone" "$(ratio "$rps" "$alone")" "-"
    row "GET /codes beside $condition (p99 us)" "$p99" "alone, just before" "$alone_p99" "$(ratio "$p99" "$alone_p99")" "-"
  done < <(awk '/beside a fault/ { on = 1 } on' "$logs/wrk.txt" |
           sed -nE 's/^(.*[^ ]) +([0-9]+) +([0-9]+) +([0-9.]+)x +([0-9]+)us +([0-9]+)us +([0-9.]+)x.*/\1|\2|\3|\4|\5|\6|\7/p')
else
  missing "GET /codes and POST /codes over HTTP" "nginx / disk" "run_wrk.sh failed (see $logs/wrk.txt)"
fi
fi

# Connection storms: 10,000 clients at once signing in and fetching, and 3,072 joining 1,024 busy
# connections, beside nginx serving the same bytes to the same storm.
if want storm; then
if bash bench/server/run_storm.sh "$build" >"$logs/storm.txt" 2>&1; then
  # median KIND SERVER ROUNDS LAST [LO-HI] P99 [LO-HI] MAX [LO-HI] ERRORS [LO-HI] RSS [LO-HI]
  storm_of() { awk -v k="$1" -v s="$2" -v f="$3" '$1 == "median" && $2 == k && $3 == s { print $f }' "$logs/storm.txt"; }
  spread_of() { awk -v k="$1" -v s="$2" -v f="$3" '$1 == "median" && $2 == k && $3 == s { print $(f + 1) }' "$logs/storm.txt"; }
  clients="$(awk '$1 == "storm" && $2 == "keyfinch" { print $4; exit }' "$logs/storm.txt")"
  joiners="$(awk '$1 == "join" && $2 == "keyfinch" { print $4; exit }' "$logs/storm.txt")"
  for measure in "5 time to the last answer (ms)" "7 p99 (ms)"; do
    f="${measure%% *}" name="${measure#* }"
    k="$(storm_of storm keyfinch "$f")" n="$(storm_of storm nginx "$f")"
    row "storm, ${clients:-?} sign-in + fetch at once, $name" "$k $(spread_of storm keyfinch "$f")" "nginx, fetch only" \
      "$n" "$(ratio "$k" "$n")" "<= 1000 ms, <= 1.0x nginx"
  done
  row "storm, ${clients:-?} at once (errors)" "$(storm_of storm keyfinch 11)" "nginx errors" "$(storm_of storm nginx 11)" "-" "0"
  k="$(storm_of storm keyfinch 13)" n="$(storm_of storm nginx 13)"
  row "storm, ${clients:-?} at once (peak RSS KiB)" "$k" "nginx workers' peak RSS" "$n" "$(ratio "$k" "$n")" "-"
  for measure in "7 p99 (ms)" "9 max (ms)"; do
    f="${measure%% *}" name="${measure#* }"
    k="$(storm_of join keyfinch "$f")" n="$(storm_of join nginx "$f")"
    row "${joiners:-?} joining 1,024 busy, joiners' $name" "$k $(spread_of join keyfinch "$f")" "nginx, same load" \
      "$n $(spread_of join nginx "$f")" "$(ratio "$k" "$n")" "<= 1.0x"
  done
else
  missing "connection storm" "nginx" "run_storm.sh failed (see $logs/storm.txt)"
fi
fi

# A burst of 10,000 clients signing in with the shared account and fetching the list, beside the
# same server checking every password (a burst small enough to finish).
if want burst; then
if bash bench/server/run_sign_in_burst.sh "$build" >"$logs/burst.txt" 2>&1; then
  ref_rate="$(awk '$1 == "reference" { print $7 }' "$logs/burst.txt")"
  while read -r c n total p99 errors rate; do
    row "sign-in + fetch burst, $n clients, $c conn (s)" "$total" "-" "-" "-" "<= 10 s"
    row "sign-in + fetch burst, $c conn (p99 ms)" "$p99" "-" "-" "-" "<= 1000 ms"
    row "sign-in + fetch burst, $c conn (errors)" "$errors" "-" "-" "-" "0"
    row "sign-in + fetch burst, $c conn (clients/s)" "$rate" "every password checked" "$ref_rate" \
      "$(ratio "$rate" "$ref_rate")" "-"
  done < <(awk '$1 == "burst" { print $2, $3, $4, $5, $6, $7 }' "$logs/burst.txt")
else
  missing "sign-in + fetch burst" "-" "run_sign_in_burst.sh failed (see $logs/burst.txt)"
fi
fi

# GET /codes with remembered access tokens, beside the same server asking the database each time.
if want tokens; then
if bash bench/server/run_token_cache.sh "$build" >"$logs/tokens.txt" 2>&1; then
  while read -r c cached uncached cp99 up99; do
    row "GET /codes, tokens remembered, $c conn (req/s)" "$cached" "database asked every time" "$uncached" \
      "$(ratio "$cached" "$uncached")" "-"
    row "GET /codes, tokens remembered, $c conn (p99 us)" "$cp99" "database asked every time" "$up99" \
      "$(ratio "$cp99" "$up99")" "-"
  done < <(awk '$1 == "tokens" { print $2, $3, $4, $5, $6 }' "$logs/tokens.txt")
else
  missing "GET /codes, tokens remembered" "database asked" "run_token_cache.sh failed (see $logs/tokens.txt)"
fi
fi

# GET /codes beside hostile clients (idle connections, slow-loris, oversized headers and bodies),
# each beside the same run alone just before; the server's memory per idle connection.
if want hostile; then
if bash bench/server/run_hostile.sh "$build" >"$logs/hostile.txt" 2>&1; then
  while IFS='|' read -r condition alone rps _ alone_p99 p99 _; do
    row "GET /codes beside $condition (req/s)" "$rps" "alone, just before" "$alone" "$(ratio "$rps" "$alone")" "-"
    row "GET /codes beside $condition (p99 us)" "$p99" "alone, just before" "$alone_p99" "$(ratio "$p99" "$alone_p99")" "-"
  done < <(sed -nE 's/^(.*[^ ]) +([0-9]+) +([0-9]+) +([0-9.]+)x +([0-9]+)us +([0-9]+)us +([0-9.]+)x.*/\1|\2|\3|\4|\5|\6|\7/p' "$logs/hostile.txt")
  read -r alone_kib with_kib idle_count < <(sed -nE 's/^resident memory: ([0-9]+) KiB alone, ([0-9]+) KiB with ([0-9]+) idle.*/\1 \2 \3/p' "$logs/hostile.txt")
  if [ -n "${idle_count:-}" ]; then
    row "server memory, $idle_count idle connections (KiB)" "$with_kib" "server alone" "$alone_kib" "$(ratio "$with_kib" "$alone_kib")" \
      "$(awk -v a="$alone_kib" -v w="$with_kib" -v n="$idle_count" 'BEGIN { printf "%.2f KiB per connection", (w - a) / n }')"
  fi
  closed="$(grep -o '[0-9]* closed by the server' "$logs/hostile.txt" | head -2 | awk '{ s += $1 } END { print s + 0 }')"
  row "idle connections closed after the read timeout" "$closed" "idle connections opened" "${idle_count:-0}" \
    "$(ratio "$closed" "${idle_count:-0}")" "1.00x"
else
  missing "GET /codes beside hostile clients" "alone, just before" "run_hostile.sh failed (see $logs/hostile.txt)"
fi
fi

# GET /codes beside 10,000 open event streams, beside the same run alone just before; memory per
# stream and the time until every stream has heard a new code.
if want streams; then
if bash bench/server/run_event_streams.sh "$build" >"$logs/streams.txt" 2>&1; then
  read -r alone _ < <(awk '/^GET \/codes alone/ { print $(NF-1) }' "$logs/streams.txt")
  read -r with _ < <(awk '/^GET \/codes beside/ { print $(NF-1) }' "$logs/streams.txt")
  row "GET /codes beside 10,000 event streams (req/s)" "$with" "alone, just before" "$alone" "$(ratio "$with" "$alone")" ">= 0.90x"
  row "memory per open event stream (KiB)" "$(awk '/^resident memory per open stream/ { print $NF }' "$logs/streams.txt")" \
    "-" "-" "-" "a few KiB"
  row "new code heard by all 10,000 streams (ms)" "$(awk '/every stream heard it/ { print $NF }' "$logs/streams.txt")" \
    "-" "-" "-" "< 1 s"
else
  missing "GET /codes beside event streams" "alone, just before" "run_event_streams.sh failed (see $logs/streams.txt)"
fi
fi

# The window's CPU share at rest and scrolling, beside a bare SDL2 window.
if want window; then
if command -v xvfb-run >/dev/null && bash bench/engine/run_window_rest.sh "$build" >"$logs/window.txt" 2>&1; then
  bare="$(awk '/^bare SDL2 window/ { print $(NF-1) }' "$logs/window.txt")"
  bare_rest="$(awk '/^bare SDL2 window/ { for (i = 1; i <= NF; i++) if ($i == "pts") print $(i-2) }' "$logs/window.txt")"
  while IFS= read -r line; do
    name="$(echo "$line" | sed -e 's/^Keyfinch, //' -e 's/  .*//')"
    rest="$(echo "$line" | awk '{ for (i = 1; i <= NF; i++) if ($i == "pts") print $(i-2) }')"
    scroll="$(echo "$line" | awk '{ print $(NF-1) }')" vs="$(echo "$line" | awk '{ print $NF }')"
    row "window at rest, $name (CPU)" "$rest" "bare SDL2 window at rest" "$bare_rest" "-" "-"
    row "window scrolling, $name (CPU)" "$scroll" "bare SDL2 window scrolling" "$bare" "$vs" "-"
  done < <(grep '^Keyfinch, ' "$logs/window.txt")
else
  missing "window at rest and scrolling" "bare SDL2 window" "run_window_rest.sh failed or no xvfb-run"
fi
fi

# The window's resident memory on the list, at rest and after scrolling 1,000 rows, beside a bare
# SDL2 + SDL2_ttf window.
if want memory; then
if command -v xvfb-run >/dev/null && bash bench/engine/run_window_memory.sh "$build" >"$logs/memory.txt" 2>&1; then
  mib() { awk -v name="$1" -v column="$2" 'index($0, name) == 1 { n = 0
      for (i = 1; i <= NF; i++) if ($i == "MiB" && ++n == column) print $(i-1) }' "$logs/memory.txt"; }
  for column in 1 2; do
    when="$([ "$column" = 1 ] && echo "at rest" || echo "after scrolling 1,000 rows")"
    ours="$(mib "Keyfinch on the code list" "$column")" bare="$(mib "bare SDL2 + SDL2_ttf window" "$column")"
    row "window memory on the list, $when (MiB)" "$ours" "bare SDL2 + SDL2_ttf window" "$bare" "$(ratio "$ours" "$bare")" "<= 1.2x"
  done
else
  missing "window memory on the list" "bare SDL2 + SDL2_ttf window" "run_window_memory.sh failed or no xvfb-run"
fi
fi

# Push fan-out: POST /push/send to the last device, beside the broker's own publish.
if want push; then
if bash bench/push/run_push.sh 1000,10000 3 >"$logs/push.txt" 2>&1; then
  while read -r devices gateway broker r; do
    row "push to $devices devices (ms to last)" "$gateway" "broker's own publish" "$broker" "${r}x" "<= 1.2x, <= 1 s"
  done < <(awk '/devices: POST/ { for (i = 1; i <= NF; i++) { if ($i == "delivery" && !g) { g = $(i+1) } else if ($i == "delivery") { b = $(i+1) } if ($i == "ratio") r = $(i+1) }
                                  print $1, g, b, r; g = ""; b = "" }' "$logs/push.txt")
else
  missing "push fan-out" "broker's own publish" "run_push.sh failed (see $logs/push.txt)"
fi
fi

# Freshness: POST /codes to the "New Code!" dialog and to the refreshed list on a headless device.
if want freshness; then
if bash bench/push/run_freshness.sh 100 >"$logs/freshness.txt" 2>&1; then
  reply="$(awk '/^POST \/codes reply/ { print $5 }' "$logs/freshness.txt")"
  while read -r name median p99; do
    row "POST /codes to $name, median (ms)" "$median" "POST /codes reply, median" "$reply" "$(ratio "$median" "$reply")" "< 1 s"
    row "POST /codes to $name, p99 (ms)" "$p99" "POST /codes reply, median" "$reply" "$(ratio "$p99" "$reply")" "< 1 s"
  done < <(awk '/^"New Code!" dialog/ { print "dialog", $5, $8 } /^code in the list/ { print "list", $6, $9 }' "$logs/freshness.txt")
else
  missing "freshness" "POST /codes reply" "run_freshness.sh failed (see $logs/freshness.txt)"
fi
fi

# Cold start of the headless app to the list on screen, beside a program that only starts the same runtime.
if want cold; then
if bash bench/app/run_cold_start.sh "$build" 30 >"$logs/cold_start.txt" 2>&1; then
  read -r ours ref diff r < <(awk '/^keyfinch to the list/ { print $5, $9, $12, $15 }' "$logs/cold_start.txt")
  row "cold start to the list, headless (ms)" "$ours" "bare runtime start+exit" "$ref" "$r" "<= +100 ms (+$diff)"
else
  missing "cold start to the list" "bare runtime" "run_cold_start.sh failed (see $logs/cold_start.txt)"
fi
fi

grep -h '^server and reference pinned' "$logs"/*.txt 2>/dev/null | sort -u
printf '%-50s|%14s|%-28s|%14s|%22s|%s\n' "measure" "keyfinch" "reference" "reference" "ratio [spread]" "goal"
printf '%s\n' "$(printf -- '-%.0s' $(seq 1 140))"
printf '%s\n' "${rows[@]}"
grep -h '^warning' "$logs"/*.txt 2>/dev/null || true
echo "(full outputs in $logs)"
exit
}
