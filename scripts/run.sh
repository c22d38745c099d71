#!/usr/bin/env bash
# Runs Keyfinch against a local code service: installs what building and running needs (not the
# test tools: scripts/test.sh adds those), builds the release configuration, starts the MQTT broker
# (mosquitto) and keyfinch-server, with its push gateway, on a fresh SQLite file with a reader
# account and the sample codes, each on a free loopback port, and runs the app against them. With
# $DISPLAY set the app opens a window; without one it runs a short headless script that prints the
# screen and saves ./keyfinch-screenshot.png, or runs the steps of the file named by
# $KEYFINCH_SCRIPT. The server and the temporary files go away when the app ends.
#
# With --admin, an administrator installation runs beside the user one against the same server: an
# admin account and the push server key go to it alone, each installation has its own data folder.
# With a display both open a window; without one, a script has the user start once, the
# administrator add a code in the editor and send a push, and the user start again to see the code
# announced (./keyfinch-admin.png, ./keyfinch-screenshot.png). The administrator's own list
# announces the new code as well; its REDEEM NOW! opens the editor on it.
set -euo pipefail
admin_mode=0
for argument in "$@"; do
  case "$argument" in
    --admin) admin_mode=1 ;;
    *) echo "usage: scripts/run.sh [--admin]" >&2; exit 2 ;;
  esac
done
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
admin_pid=""
cleanup() {
  for pid in "$admin_pid" "$server_pid" "$broker_pid"; do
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
if [ "$admin_mode" = 1 ]; then
  admin_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  KEYFINCH_PASSWORD="$admin_password" "$server" account add admin --role admin --database "$database" >/dev/null
fi

# The broker, and a push server key for this run only, kept in a file for the curl example below.
source scripts/mqtt-broker.sh
start_broker "$work"
(umask 077 && od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$work/push-key")

# Port 0: the server picks a free loopback port and names it in its log. --auto-push bl3: each code
# added from now on (POST /codes, codes import) reaches the devices on "bl3" as a "New Code!" push.
# The key and the broker password reach it through the environment. The log exists before the server starts, for the wait below.
: >"$work/server.log"
KEYFINCH_PUSH_SERVER_KEY="$(cat "$work/push-key")" KEYFINCH_BROKER_URL="mqtt://127.0.0.1:$broker_port" \
  KEYFINCH_BROKER_USERNAME="$broker_user" KEYFINCH_BROKER_PASSWORD="$broker_password" \
  "$server" serve --listen 127.0.0.1:0 --database "$database" --threads 2 --auto-push bl3 \
  >"$work/server.log" 2>&1 &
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
echo "The code list in a browser (live, installable, offline): $KEYFINCH_API_ENDPOINT/"
echo "MQTT broker on $KEYFINCH_BROKER_URL. Send a push to the codes topic from another terminal:"
echo "  curl -s -X POST $KEYFINCH_API_ENDPOINT/push/send -H 'Content-Type: application/json' \\"
echo "    -H \"Authorization: \$(cat $work/push-key)\" \\"
echo "    -d '{\"to\":\"/topics/bl3\",\"collapse_key\":\"type_a\",\"notification\":{\"body\":\"A new code is out\",\"title\":\"New Shift Code\",\"sound\":\"default\"}}'"

# The administrator installation: its own data folder, the admin account and the push server key,
# through the environment of that process alone.
run_admin() {
  KEYFINCH_DATA_DIR="$work/admin-data" KEYFINCH_API_USERNAME=admin KEYFINCH_API_PASSWORD="$admin_password" \
    KEYFINCH_PUSH_SERVER_KEY="$(cat "$work/push-key")" "$app" "$@"
}

# The first start of a fresh install: the terms, the welcome text, the fetch.
first_start="wait 0.5
dump
screenshot $root/keyfinch-terms.png
tap Accept
wait 0.5
tap I UNDERSTAND
wait 3
tap OK
wait 1"

if [ -n "${DISPLAY:-}" ]; then
  if [ "$admin_mode" = 1 ]; then
    echo "Administrator window (on the right): accept the terms, then MENU > ADMIN MODE."
    run_admin --window-place right &
    admin_pid=$!
    "$app" --window-place left
  else
    "$app"
  fi
elif [ "$admin_mode" = 1 ]; then
  # No display: the user starts once (the newest code is remembered), the administrator adds a code
  # (its own "New Code!" push, sent by --auto-push, is closed with OK) and sends a push, and the
  # user's next start announces the new code.
  printf '%s\n' "$first_start" "dump" | "$app" --headless --realtime --script - >/dev/null
  admin_steps="$first_start
tap MENU
wait 0.5
tap ADMIN MODE
wait 0.5
back
wait 2
tap ADD NEW CODE
wait 0.5
tap XXXXX-XXXXX-XXXXX-XXXXX-XXXXX
type RUNSH-ADMIN-DEMO0-CODE0-00001
tap Reward
type 5 Golden Keys
tap Platform
type Universal
tap Borderlands 3
type Borderlands 3
tap dd/MM/yyyy HH:mm:ss or now
type now
tap dd/MM/yyyy HH:mm:ss, now or never
type 31/12/2099
screenshot $root/keyfinch-admin.png
tap SAVE
wait 3
dump
tap REDEEM NOW!
wait 0.5
back
wait 0.5
tap OK
wait 0.5
tap SEND PUSH NOTIFICATION
wait 0.5
tap Choose a topic
wait 0.5
tap Borderlands 3
wait 0.5
tap SEND
wait 0.5
tap YES
wait 3
dump"
  echo "--- administrator installation"
  printf '%s\n' "$admin_steps" | run_admin --headless --realtime --script -
  echo "--- user installation, started again"
  printf '%s\n' "wait 3" "dump" "screenshot $root/keyfinch-screenshot.png" |
    "$app" --headless --realtime --script -
  echo "Screenshots saved to $root/keyfinch-admin.png and $root/keyfinch-screenshot.png"
else
  # No display: a script, held to the wall clock so the server's replies arrive during the waits.
  if [ -n "${KEYFINCH_SCRIPT:-}" ]; then
    # The caller's own steps (for example: wait for a push sent with the curl command above, then dump).
    steps=$(cat "$KEYFINCH_SCRIPT")
  elif [ -e "$KEYFINCH_DATA_DIR/saveData.txt" ]; then
    # A returning user: the list straight away.
    steps="wait 3
dump
screenshot $root/keyfinch-screenshot.png"
  else
    steps="$first_start
dump
screenshot $root/keyfinch-screenshot.png"
  fi
  printf '%s\n' "$steps" | "$app" --headless --realtime --script -
  if [ -z "${KEYFINCH_SCRIPT:-}" ]; then
    echo "Screenshot saved to $root/keyfinch-screenshot.png"
  fi
fi
