#!/usr/bin/env bash
# End-to-end freshness benchmark: starts mosquitto with the repository's configuration and the
# release keyfinch-server with the push gateway and --auto-push bl3 (a fresh key, broker password
# and accounts, passed in the environment), both on free loopback ports, then runs freshness: a
# headless device in process on the real clock, timed from each POST /codes to the "New Code!"
# dialog and to the refreshed list. Usage: bench/push/run_freshness.sh [CODES]   (default 100)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build="$root/build/release"
codes="${1:-100}"

cmake --preset release -DKEYFINCH_BENCH=ON >/dev/null  # run.sh turns the benchmarks off
cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-4}" --target keyfinch-server freshness >/dev/null

work=$(mktemp -d -t keyfinch-freshness.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/mqtt-broker.sh
start_broker "$work"
pids+=("$broker_pid")

server_bin="$build/server/keyfinch-server"
database="sqlite:$work/codes.sqlite"
reader_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
admin_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
KEYFINCH_PASSWORD="$reader_password" "$server_bin" account add reader --role reader --database "$database" \
  --password-cost minimum >/dev/null
KEYFINCH_PASSWORD="$admin_password" "$server_bin" account add admin --role admin --database "$database" \
  --password-cost minimum >/dev/null

export KEYFINCH_PUSH_SERVER_KEY=$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')
export KEYFINCH_BROKER_URL="mqtt://127.0.0.1:$broker_port"
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
KEYFINCH_BROKER_USERNAME="$broker_user" KEYFINCH_BROKER_PASSWORD="$broker_password" \
  serve_codes "$server_bin" "$database" 2 "$work/server.log" minimum --auto-push bl3
pids+=("$server_pid")
for _ in $(seq 1 200); do
  grep -q "push gateway connected" "$work/server.log" && break
  sleep 0.05
done
unset KEYFINCH_PUSH_SERVER_KEY  # the device is a user's: no push key

export KEYFINCH_API_ENDPOINT="http://127.0.0.1:$port"
export KEYFINCH_CODES_PATH="/codes"
export KEYFINCH_API_USERNAME=reader
export KEYFINCH_API_PASSWORD="$reader_password"
export KEYFINCH_DATA_DIR="$work/device"
KEYFINCH_TOKEN=$(curl -sf -X POST "$KEYFINCH_API_ENDPOINT/sessions" -H 'Content-Type: application/json' \
  -d "{\"username\":\"admin\",\"password\":\"$admin_password\"}" | grep -o '"access_token":"[^"]*"' | cut -d'"' -f4)
export KEYFINCH_TOKEN

"$build/bench/push/freshness" "$codes"
