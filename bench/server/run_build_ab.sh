#!/usr/bin/env bash
# Two builds of keyfinch-server beside nginx in one run, interleaved per round, for A/B checks of a
# change: GET /codes (100 codes, or AB_CODES) at 64, 256 and 1,024 connections.
#   bench/server/run_build_ab.sh NEW_SERVER_BIN REF_SERVER_BIN [ROUNDS]
# Everything listens on 127.0.0.1 only and stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
ulimit -n "$(ulimit -Hn)"
. bench/serve_codes.sh
new_bin="$1" ref_bin="$2" rounds="${3:-3}"
require_built "$new_bin" "$ref_bin"
require_tools wrk nginx curl
duration="${KEYFINCH_BENCH_SECONDS:-5}s"
half=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 )); half=$(( half > 4 ? 4 : half ))
work="$(mktemp -d ${TMPDIR:-/tmp}/keyfinch-ab-XXXXXX)"; chmod 755 "$work"
pids=""
trap 'for p in $pids; do kill $p 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
db="sqlite:$work/bench.db"
bench_database "$new_bin" "$db" "$work/codes.json"
if [ -n "${AB_CODES:-}" ]; then bench_code_list "$AB_CODES" > "$work/big.json"; "$new_bin" codes import "$work/big.json" --replace --database "$db" >/dev/null; fi
serve_codes "$new_bin" "$db" "$half" "$work/new.log"; new_port=$port; pids="$pids $server_pid"
serve_codes "$ref_bin" "$db" "$half" "$work/ref.log"; ref_port=$port; pids="$pids $server_pid"
token="$(bench_login "http://127.0.0.1:$new_port" reader reader-password)"
curl -sf "http://127.0.0.1:$new_port/codes" -H "Authorization: $token" -o "$work/reply.json"; chmod 644 "$work/reply.json"
cmp "$work/reply.json" <(curl -sf "http://127.0.0.1:$ref_port/codes" -H "Authorization: $token")
np=$(( 20000 + RANDOM % 40000 ))
cat > "$work/nginx.conf" <<CONF
worker_processes $half;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http { access_log off; client_body_temp_path $work/nb; proxy_temp_path $work/np; keepalive_requests 1000000;
  server { listen 127.0.0.1:$np; location = /codes { default_type application/json; alias $work/reply.json; } } }
CONF
"$(command -v nginx || echo /usr/sbin/nginx)" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>>"$work/nginx-error.log" & pids="$pids $!"
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$np/codes" -o /dev/null && break; sleep 0.05; done
cmp "$work/reply.json" <(curl -sf "http://127.0.0.1:$np/codes")
echo "$(wc -c < "$work/reply.json") bytes, $half threads each, $duration per run; uptime: $(uptime)"
printf '%-5s %-6s %10s %10s %10s %8s %8s %8s %8s %8s %8s\n' round conns new_rps ref_rps nginx_rps new/ngx ref/ngx new/ref p99new/n p99ref/n p99n/r
for r in $(seq 1 "$rounds"); do
  for c in 64 256 1024; do
    read -r a ap ae <<<"$(wrk_measure "http://127.0.0.1:$new_port/codes" $c bench/server/get_codes.lua "$token" $half $duration)"
    read -r b bp be <<<"$(wrk_measure "http://127.0.0.1:$ref_port/codes" $c bench/server/get_codes.lua "$token" $half $duration)"
    read -r n npp ne <<<"$(wrk_measure "http://127.0.0.1:$np/codes" $c bench/server/get_codes.lua "$token" $half $duration)"
    [ "$ae$be$ne" = 000 ] || echo "non-2xx: $ae $be $ne"
    awk -v r=$r -v c=$c -v a=$a -v b=$b -v n=$n -v ap=$ap -v bp=$bp -v np=$npp 'BEGIN {
      printf "%-5s %-6s %10.0f %10.0f %10.0f %7.2fx %7.2fx %7.2fx %7.2fx %7.2fx %7.2fx\n", r, c, a, b, n, a/n, b/n, a/b, ap/np, bp/np, ap/bp }'
  done
done
