#!/usr/bin/env bash
# What waiting for the large bodies' budget costs a release keyfinch-server: HOLDERS clients
# announce 1,000,000-byte bodies and send one byte of them, which takes the whole 32 MiB budget,
# then WAITERS clients announce the same and wait for a share. Prints the server's CPU time
# (user + system, from /proc) over SECONDS while they wait, and the same with nobody connected,
# in one run; with a REFERENCE server (another build, e.g. of an older commit) it does the same
# for that one, set up alike, and prints the ratio of the two.
#   bench/server/run_body_wait.sh [BUILD_DIR [REFERENCE_SERVER_BIN]]   (default build/release)
# KEYFINCH_BENCH_SECONDS (default 5), KEYFINCH_BENCH_WAITERS (default 1000). Loopback only.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
reference="${2:-}"
require_built "$build/server/keyfinch-server" ${reference:+"$reference"}
seconds="${KEYFINCH_BENCH_SECONDS:-5}"
waiters="${KEYFINCH_BENCH_WAITERS:-1000}"
holders=34  # 34 x 1,000,000 bytes: the 32 MiB budget is spent after 33
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

bench_work_dir body-wait
client_pid=""
trap 'kill "$client_pid" 2>/dev/null || true; bench_work_dir_cleanup' EXIT

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
# measure SERVER_BIN NAME: one line "NAME idle_cpu_s waiting_cpu_s".
measure() {
  local bin="$1" name="$2" db="sqlite:$work/$2.db" idle waiting
  KEYFINCH_PASSWORD=reader-bench-pw "$bin" account add reader --role reader --password-cost minimum \
    --database "$db" >/dev/null
  serve_codes "$bin" "$db" 2 "$work/$name.log" minimum --max-body-bytes 1048576 --read-timeout 60
  local hz before
  hz="$(getconf CLK_TCK)"
  before="$(cpu_ticks)"; sleep "$seconds"; idle=$(( $(cpu_ticks) - before ))
  python3 - "$port" "$holders" "$waiters" >"$work/client.txt" <<'PY' &
import socket, sys, time
port, holders, waiters = (int(a) for a in sys.argv[1:4])
head = (b"POST /sessions HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
        b"Content-Length: 1000000\r\n\r\n")
held = []
for i in range(holders + waiters):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(head + (b"{" if i < holders else b""))
    held.append(s)
print("ready", flush=True)
time.sleep(3600)
PY
  client_pid=$!
  for _ in $(seq 1 600); do grep -q '^ready' "$work/client.txt" && break; sleep 0.05; done
  grep -q '^ready' "$work/client.txt" || { echo "the clients did not connect" >&2; exit 1; }
  sleep 1  # pacing: the last header is read and its wait begun
  before="$(cpu_ticks)"; sleep "$seconds"; waiting=$(( $(cpu_ticks) - before ))
  kill "$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; client_pid=""
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
  awk -v n="$name" -v i="$idle" -v w="$waiting" -v hz="$hz" 'BEGIN { printf "%s %.2f %.2f\n", n, i / hz, w / hz }'
}

echo "server CPU seconds over ${seconds} s: with nobody connected, and while $waiters clients wait behind $holders holding the budget"
measure "$build/server/keyfinch-server" keyfinch | tee "$work/rows.txt"
if [ -n "$reference" ]; then
  measure "$reference" reference | tee -a "$work/rows.txt"
  awk '$1 == "keyfinch" { k = $3 } $1 == "reference" { r = $3 }
       END { printf "ratio keyfinch / reference while waiting: %.3fx (%.2f s / %.2f s)\n", (r > 0 ? k / r : 0), k, r }' "$work/rows.txt"
fi
