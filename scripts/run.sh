#!/usr/bin/env bash
# Runs Keyfinch against a local code service: installs what the build needs, builds the release
# configuration, starts keyfinch-server on a fresh SQLite file with a reader account and the sample
# codes on a free loopback port, and runs the app against it. With $DISPLAY set the app opens a
# window; without one it runs a short headless script that prints the screen and saves
# ./keyfinch-screenshot.png. The server and the temporary files go away when the app ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-$(nproc)}"

app="$root/build/release/app/keyfinch"
server="$root/build/release/server/keyfinch-server"

work=$(mktemp -d -t keyfinch-run.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

database="sqlite:$work/codes.sqlite"
username=reader
# A fresh random password for this run only; it reaches the server and the app through the
# environment, never the command line.
password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)

KEYFINCH_PASSWORD="$password" "$server" account add "$username" --role reader --database "$database" >/dev/null
"$server" codes import assets/sample-codes.json --database "$database" >/dev/null

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Picks a free loopback port and starts the server on it; tries again if another program took
# the port in the meantime.
start_server() {
  local attempt port
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    "$server" serve --listen "127.0.0.1:$port" --database "$database" >"$work/server.log" 2>&1 &
    server_pid=$!
    local waited
    for waited in $(seq 1 100); do
      if port_in_use "$port"; then
        server_port=$port
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  done
  echo "run.sh: keyfinch-server did not start; its log:" >&2
  cat "$work/server.log" >&2 || true
  return 1
}
start_server

export KEYFINCH_API_ENDPOINT="http://127.0.0.1:$server_port"
export KEYFINCH_CODES_PATH="/codes"
export KEYFINCH_API_USERNAME="$username"
export KEYFINCH_API_PASSWORD="$password"
export KEYFINCH_DATA_DIR="$work/data"
mkdir -p "$KEYFINCH_DATA_DIR"
echo "keyfinch-server listening on $KEYFINCH_API_ENDPOINT (data in $work)"

if [ -n "${DISPLAY:-}" ]; then
  "$app"
else
  # No display: the first start of a fresh install, as a script.
  "$app" --headless --script - <<SCRIPT
frames 60
dump
screenshot $root/keyfinch-terms.png
tap Accept
frames 60
tap I UNDERSTAND
frames 60
wait until-idle
dump
screenshot $root/keyfinch-screenshot.png
SCRIPT
  echo "Screenshot saved to $root/keyfinch-screenshot.png"
fi
