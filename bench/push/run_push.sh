#!/usr/bin/env bash
# Push fan-out benchmark: starts mosquitto with the repository's configuration and the release
# keyfinch-server with the gateway on (a fresh key and broker password, passed in the environment),
# both on free loopback ports, then runs push_fanout. Usage: bench/push/run_push.sh [CLIENTS [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build="$root/build/release"
clients="${1:-1000,10000}"
rounds="${2:-5}"

cmake --preset release >/dev/null
cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-4}" --target keyfinch-server push_fanout >/dev/null

work=$(mktemp -d -t keyfinch-push-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ulimit -n "$(ulimit -Hn)"
source scripts/mqtt-broker.sh
start_broker "$work"
pids+=("$broker_pid")

export KEYFINCH_PUSH_SERVER_KEY=$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')
export KEYFINCH_BROKER_URL="mqtt://127.0.0.1:$broker_port"
export KEYFINCH_BROKER_USERNAME="$broker_user"
export KEYFINCH_BROKER_PASSWORD="$broker_password"
export KEYFINCH_PUSH_TOPICS=bench
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
# The server opens only an existing database: adding the reader creates it.
KEYFINCH_PASSWORD=reader-bench-pw "$build/server/keyfinch-server" account add reader --role reader \
  --password-cost minimum --database "sqlite:$work/codes.sqlite" >/dev/null
serve_codes "$build/server/keyfinch-server" "sqlite:$work/codes.sqlite" 2 "$work/server.log"
pids+=("$server_pid")
server_port=$port
for _ in $(seq 1 200); do
  grep -q "push gateway connected" "$work/server.log" && break
  sleep 0.05
done

"$build/bench/push/push_fanout" --broker-port "$broker_port" --server-port "$server_port" \
  --clients "$clients" --rounds "$rounds"
