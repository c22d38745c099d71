#!/usr/bin/env bash
# A sign-in burst on a release keyfinch-server: 10,000 clients (KEYFINCH_BURST_CLIENTS), each
# creating a session with the one shared reader account and fetching the 100-code list, at 256 and
# 1,024 connections. Passwords cost a real (interactive) Argon2id check. Reference in the same run:
# the same server with verified sign-ins not remembered (--sign-in-cache-seconds 0), on a burst
# small enough to finish (KEYFINCH_BURST_REFERENCE_CLIENTS, default 200, at 16 connections).
#   bench/server/run_sign_in_burst.sh [BUILD_DIR]      (default build/release; builds nothing)
# Prints one line per run: "burst CONNECTIONS CLIENTS TOTAL_S P99_MS ERRORS CLIENTS_PER_S".
# Loopback only; everything stops at exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
# shellcheck source=bench/server/reader_db.sh
. bench/server/reader_db.sh
build="${1:-build/release}"
server_bin="$build/server/keyfinch-server"
burst_bin="$build/bench/server/sign_in_burst"
require_built "$server_bin" "$burst_bin"
clients="${KEYFINCH_BURST_CLIENTS:-10000}"
reference_clients="${KEYFINCH_BURST_REFERENCE_CLIENTS:-200}"
cores="$(nproc)"
half=$(( cores > 1 ? cores / 2 : 1 ))
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-burst-XXXXXX")"
server_pid=""
stop_server() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  server_pid=""
}
trap 'stop_server; rm -rf "$work"' EXIT

db="sqlite:$work/burst.db"
reader_db "$server_bin" "$db" interactive "$work"

# burst CONNECTIONS CLIENTS: one line of results.
burst() {
  local out
  out="$("$burst_bin" 127.0.0.1 "$port" "$2" "$1" reader reader-password)"
  echo "$out" | grep '^  failed' >&2 || true
  echo "$out" | head -1 | awk -v c="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "burst %s %s %s %s %s %.0f\n", c, v["clients"], v["total_s"], v["p99_ms"], v["errors"], v["clients"] / v["total_s"] }'
}

echo "Sign-in + fetch burst, one shared reader account, interactive Argon2id, $half server threads"
echo "kind connections clients total_s p99_ms errors clients_per_s"
serve_codes "$server_bin" "$db" "$half" "$work/server.log" interactive --trusted-proxy 127.0.0.1
for connections in 256 1024; do
  burst "$connections" "$clients"
done
stop_server
serve_codes "$server_bin" "$db" "$half" "$work/server-ref.log" interactive --trusted-proxy 127.0.0.1 \
  --sign-in-cache-seconds 0
burst 16 "$reference_clients" | sed 's/^burst/reference/'
