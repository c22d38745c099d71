#!/usr/bin/env bash
# A real Prometheus scrapes a real keyfinch-server once: a throw-away database and server on
# loopback with --metrics-listen, Prometheus (Debian's prometheus package) pointed at it, and the
# answer to `up` and to the request counter read back through Prometheus' query API.
#   scripts/scrape-with-prometheus.sh [PATH/TO/keyfinch-server]   (default: the asan build's)
set -euo pipefail
cd "$(dirname "$0")/.."
server_bin="${1:-build/asan/server/keyfinch-server}"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls "$@" every 0.2 s until it succeeds, for at most 60 s.
wait_for() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.2; done
  echo "gave up waiting for: $*" >&2; return 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

KEYFINCH_PASSWORD=scrape-password-1 "$server_bin" account add admin --role admin --password-cost minimum \
  --database "sqlite:$work/keyfinch.db" >/dev/null
"$server_bin" serve --database "sqlite:$work/keyfinch.db" --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 \
  --password-cost minimum --access-log off >"$work/server.log" 2>&1 &
pids+=($!)
wait_for grep -q "metrics on http://" "$work/server.log"
metrics=$(sed -n 's|.*metrics on http://\([^/]*\)/metrics.*|\1|p' "$work/server.log")
api=$(sed -n 's|.*listening on \([0-9.:]*\).*|\1|p' "$work/server.log")
curl -fsS "http://$api/healthz" >/dev/null

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: keyfinch
    static_configs:
      - targets: ["$metrics"]
YAML
promtool check config "$work/prometheus.yml" >/dev/null
web=127.0.0.1:$(free_port)
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" --web.listen-address="$web" \
  >"$work/prometheus.log" 2>&1 &
pids+=($!)
query() { curl -fsS "http://$web/api/v1/query" --data-urlencode "query=$1"; }
scraped() { query 'up{job="keyfinch"}' 2>/dev/null | grep -q '"value":\[[0-9.]*,"1"\]'; }
wait_for scraped
echo "Prometheus scraped keyfinch-server at $metrics:"
query 'up{job="keyfinch"}'; echo
query 'keyfinch_http_requests_total'; echo
