#!/usr/bin/env bash
# Runs Keyfinch against a local code service: installs what building and running needs (not the
# test tools: scripts/test.sh adds those), builds the release configuration, starts the MQTT broker
# (mosquitto) and keyfinch-server, with its push gateway, on a fresh SQLite file with a reader
# account and the sample codes, each on a free loopback port, and runs the app against them. With
# $DISPLAY set the app opens a window; without one it runs a short headless script that prints the
# screen and saves ./keyfinch-screenshot.png. The server and the temporary files go away when the app ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh run
cmake --preset release -DKEYFINCH_BENCH=OFF >/dev/null  # the benchmarks need the test packages
cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-$(nproc)}"

app="$root/build/release/app/keyfinch"
server="$root/build/release/server/keyfinch-server"

work=$(mktemp -d -t keyfinch-run.XXXXXX)
server_pid=""
broker_pid=""
cleanup() {
  for pid in "$server_pid" "$broker_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

database="sqlite:$work/codes.sqlite"
username=reader
# A fresh random password for this run only; it reaches the server and the app through the
# environment, never the command line.
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')

KEYFINCH_PASSWORD="$password" "$server" account add "$username" --role reader --database "$database" >/dev/null
"$server" codes import assets/sample-codes.json --database "$database" >/dev/null

# The broker, and a push server key for this run only, kept in a file for the curl example below.
source scripts/mqtt-broker.sh
start_broker "$work"
(umask 077 && od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$work/push-key")

# Port 0: the server picks a free loopback port and names it in its log. The key and the broker
# password reach it through the environment. The log exists before the server starts, for the wait below.
: >"$work/server.log"
KEYFINCH_PUSH_SERVER_KEY="$(cat "$work/push-key")" KEYFINCH_BROKER_URL="mqtt://127.0.0.1:$broker_port" \
  KEYFINCH_BROKER_USERNAME="$broker_user" KEYFINCH_BROKER_PASSWORD="$broker_password" \
  "$server" serve --listen 127.0.0.1:0 --database "$database" --threads 2 >"$work/server.log" 2>&1 &
server_pid=$!
server_port=""
for _ in $(seq 1 200); do
  server_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/server.log" | tail -n 1)
  [ -n "$server_port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$server_port" ]; then
  echo "run.sh: keyfinch-server did not start; its log:" >&2
  cat "$work/server.log" >&2 || true
  exit 1
fi

export KEYFINCH_API_ENDPOINT="http://127.0.0.1:$server_port"
export KEYFINCH_CODES_PATH="/codes"
export KEYFINCH_API_USERNAME="$username"
export KEYFINCH_API_PASSWORD="$password"
export KEYFINCH_BROKER_URL="mqtt://127.0.0.1:$broker_port"
# A fresh install unless the caller names a data folder of its own.
export KEYFINCH_DATA_DIR="${KEYFINCH_DATA_DIR:-$work/data}"
echo "keyfinch-server listening on $KEYFINCH_API_ENDPOINT (data in $work)"
echo "MQTT broker on $KEYFINCH_BROKER_URL. Send a push to the codes topic from another terminal:"
echo "  curl -s -X POST $KEYFINCH_API_ENDPOINT/push/send -H 'Content-Type: application/json' \\"
echo "    -H \"Authorization: \$(cat $work/push-key)\" \\"
echo "    -d '{\"to\":\"/topics/bl3\",\"collapse_key\":\"type_a\",\"notification\":{\"body\":\"A new code is out\",\"title\":\"New Shift Code\",\"sound\":\"default\"}}'"

if [ -n "${DISPLAY:-}" ]; then
  "$app"
else
  # No display: a script, held to the wall clock so the server's replies arrive during the waits.
  if [ -e "$KEYFINCH_DATA_DIR/saveData.txt" ]; then
    # A returning user: the list straight away.
    steps="wait 3
dump
screenshot $root/keyfinch-screenshot.png"
  else
    # The first start of a fresh install: the terms, the welcome text, the fetch.
    steps="wait 0.5
dump
screenshot $root/keyfinch-terms.png
tap Accept
wait 0.5
tap I UNDERSTAND
wait 3
tap OK
wait 1
dump
screenshot $root/keyfinch-screenshot.png"
  fi
  printf '%s\n' "$steps" | "$app" --headless --realtime --script -
  echo "Screenshot saved to $root/keyfinch-screenshot.png"
fi
