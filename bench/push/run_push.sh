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
: >"$work/server.log"
"$build/server/keyfinch-server" serve --listen 127.0.0.1:0 --database "sqlite:$work/codes.sqlite" --threads 2 \
  --access-log off >"$work/server.log" 2>&1 &
pids+=("$!")
server_port=""
for _ in $(seq 1 200); do
  server_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.log" | tail -n 1)
  [ -n "$server_port" ] && grep -q "push gateway connected" "$work/server.log" && break
  sleep 0.05
done
[ -n "$server_port" ] || { cat "$work/server.log" >&2; exit 1; }

"$build/bench/push/push_fanout" --broker-port "$broker_port" --server-port "$server_port" \
  --clients "$clients" --rounds "$rounds"
