#!/usr/bin/env bash
# Push through a clustered broker: the README's RabbitMQ set-up, run on this machine. Starts a
# two-node RabbitMQ cluster on loopback in a scratch folder (MQTT plugin, the device and gateway
# accounts and permissions as the README gives them), one keyfinch-server gateway per node, and
# sends pushes through each gateway to a device subscribed on the other node. Then node A is
# stopped and started again: sends through its gateway while it is away must be refused (503),
# and the gateway must reconnect by itself and send again. Prints a table.
#   bash bench/push/run_rabbitmq.sh [PUSHES_PER_ROUND]     (default 20)
# Installs nothing: without rabbitmq-server (`scripts/setup.sh bench` installs it) it says so and
# exits 77. Everything listens on 127.0.0.1 only, and is stopped and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build="$root/build/release"
pushes="${1:-20}"

rabbit_dir=""
for candidate in /usr/lib/rabbitmq/bin "$(dirname "$(command -v rabbitmq-server 2>/dev/null || echo /nonexistent/x)")"; do
  if [ -x "$candidate/rabbitmq-server" ] && [ -x "$candidate/rabbitmqctl" ]; then rabbit_dir=$candidate; break; fi
done
if [ -z "$rabbit_dir" ]; then
  echo "not run: rabbitmq-server is not installed (bash scripts/setup.sh bench installs it)" >&2
  exit 77
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-4}" --target keyfinch-server push_cluster >/dev/null

work=$(mktemp -d -t keyfinch-rabbitmq-bench.XXXXXX)
chmod 700 "$work"
server_pids=()
epmd_was_running=false
pgrep -x epmd >/dev/null 2>&1 && epmd_was_running=true
tag="kfbench$$"

# Distinct ports below the kernel's ephemeral range that nobody listens on now (a connect fails).
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
picked=" "
pick_port() {  # sets REPLY
  while :; do
    REPLY=$((20000 + $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 12000))
    if [[ "$picked" != *" $REPLY "* ]] && port_free "$REPLY"; then picked+="$REPLY "; return; fi
  done
}
declare -A amqp_port dist_port mqtt_port
for n in a b; do
  pick_port; amqp_port[$n]=$REPLY
  pick_port; dist_port[$n]=$REPLY
  pick_port; mqtt_port[$n]=$REPLY
done
node_name() { echo "$tag-$1@localhost"; }

# Runs a RabbitMQ command for node $1 with that node's files. HOME holds the Erlang cookie that
# both nodes and the command-line tools share.
with_node() {
  local n=$1 program=$2; shift 2
  env HOME="$work" ERL_EPMD_ADDRESS=127.0.0.1 RABBITMQ_CONF_ENV_FILE="$work/rabbitmq-env.conf" \
    RABBITMQ_NODENAME="$(node_name "$n")" \
    RABBITMQ_NODE_PORT="${amqp_port[$n]}" RABBITMQ_DIST_PORT="${dist_port[$n]}" \
    RABBITMQ_MNESIA_BASE="$work/$n/mnesia" RABBITMQ_LOG_BASE="$work/$n/log" \
    RABBITMQ_CONFIG_FILE="$work/$n/rabbitmq.conf" RABBITMQ_ENABLED_PLUGINS_FILE="$work/$n/enabled_plugins" \
    RABBITMQ_PID_FILE="$work/$n/rabbitmq.pid" \
    RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}" \
    "$rabbit_dir/$program" "$@"
}
ctl() { local n=$1; shift; with_node "$n" rabbitmqctl -q -n "$(node_name "$n")" "$@"; }

cleanup() {
  set +e
  for pid in "${server_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  for n in a b; do
    # With the pid file, stop returns once the node's process has exited.
    [ -f "$work/$n/rabbitmq.pid" ] && ctl "$n" stop "$work/$n/rabbitmq.pid" >/dev/null 2>&1
  done
  # The first node started epmd when none ran; stop it again only then (epmd refuses while a
  # node is still registered, so give the last one a moment).
  if ! $epmd_was_running; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      epmd -kill >/dev/null 2>&1 && break
      sleep 0.5
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
secret() { od -An -tx1 -N16 /dev/urandom | tr -d ' \n'; }

device_password=$(secret)
gateway_password=$(secret)
: >"$work/rabbitmq-env.conf"   # the system's rabbitmq-env.conf is not read

start_node() {
  local n=$1
  with_node "$n" rabbitmq-server -detached
  if ! ctl "$n" wait "$work/$n/rabbitmq.pid" --timeout 120 >/dev/null; then
    echo "node $n did not start; its log:" >&2
    tail -n 40 "$work/$n/log/"*.log >&2 || true
    exit 1
  fi
}

echo "starting a two-node RabbitMQ cluster in $work ..." >&2
for n in a b; do
  mkdir -p "$work/$n"
  (umask 077 && cat >"$work/$n/rabbitmq.conf" <<EOF
listeners.tcp.default = 127.0.0.1:${amqp_port[$n]}
mqtt.listeners.tcp.default = 127.0.0.1:${mqtt_port[$n]}
mqtt.allow_anonymous = true
mqtt.default_user = keyfinch-device
mqtt.default_pass = $device_password
mqtt.vhost = /
mqtt.exchange = amq.topic
log.console = false
log.file.level = info
EOF
  )
  echo '[].' >"$work/$n/enabled_plugins"
done
start_node a
start_node b
ctl b stop_app
ctl b join_cluster "$(node_name a)"
ctl b start_app
# The MQTT plugin is enabled once the nodes are one cluster, so that they share its client-id
# tracking from the start.
for n in a b; do
  with_node "$n" rabbitmq-plugins -q -n "$(node_name "$n")" enable rabbitmq_mqtt >/dev/null
done

# The accounts, passwords read from standard input (never a command line), and the permissions.
ctl a delete_user guest
printf '%s\n' "$device_password" | ctl a add_user keyfinch-device >/dev/null
printf '%s\n' "$gateway_password" | ctl a add_user keyfinch-gateway >/dev/null
ctl a set_permissions -p / keyfinch-device '^mqtt-subscription-' '^mqtt-subscription-' '^(amq\.topic|mqtt-subscription-.*)$'
ctl a set_permissions -p / keyfinch-gateway '^$' '^amq\.topic$' '^$'
ctl a set_topic_permissions -p / keyfinch-device amq.topic '^$' '^keyfinch\.topics\.'
ctl a set_topic_permissions -p / keyfinch-gateway amq.topic '^keyfinch\.topics\.' '^$'
# A device's queue lives on the node where its session began; mirrored on every node, it keeps
# what comes for the device while that node is down. Unused queues go after 30 days.
ctl a set_policy -p / --apply-to queues keyfinch-device-queues '^mqtt-subscription-' \
  '{"expires": 2592000000, "ha-mode": "all", "ha-sync-mode": "automatic"}'

# One gateway per node, each a keyfinch-server with its own SQLite database.
export KEYFINCH_PUSH_SERVER_KEY=$(secret)
export KEYFINCH_BROKER_USERNAME=keyfinch-gateway
export KEYFINCH_BROKER_PASSWORD=$gateway_password
export KEYFINCH_PUSH_TOPICS=bench
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
declare -A gateway_port gateway_log
for n in a b; do
  KEYFINCH_PASSWORD=reader-bench-pw "$build/server/keyfinch-server" account add reader --role reader \
    --password-cost minimum --database "sqlite:$work/gateway-$n.sqlite" >/dev/null
  gateway_log[$n]="$work/gateway-$n.log"
  KEYFINCH_BROKER_URL="mqtt://127.0.0.1:${mqtt_port[$n]}" \
    serve_codes "$build/server/keyfinch-server" "sqlite:$work/gateway-$n.sqlite" 2 "${gateway_log[$n]}"
  server_pids+=("$server_pid")
  gateway_port[$n]=$port
done

# Waits until the log of gateway $1 holds line $2 at least $3 times; fails after 60 s.
wait_for_line() {
  local deadline=$(( $(date +%s) + 60 ))
  while [ "$(grep -c -- "$2" "${gateway_log[$1]}" || true)" -lt "$3" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "gateway $1 never logged '$2' $3 time(s):" >&2; cat "${gateway_log[$1]}" >&2; exit 1; }
    sleep 0.02
  done
}
wait_for_line a "push gateway connected" 1
wait_for_line b "push gateway connected" 1

rows=()
# round NAME GATEWAY_NODE DEVICE_NODE [MORE push_cluster ARGUMENTS]: one device per node, each with
# its own persistent session.
round() {
  local name=$1 gateway=$2 device=$3 line
  shift 3
  line=$("$build/bench/push/push_cluster" --gateway-port "${gateway_port[$gateway]}" \
    --device-port "${mqtt_port[$device]}" --device-id "keyfinch-bench-device-$device" --count "$pushes" "$@")
  rows+=("$(printf '%-40s %-8s %-7s %s' "$name" "$gateway" "$device" "$line")")
}

round "through each gateway" a b
round "through each gateway" b a

t_stop=$(now)
ctl a stop "$work/a/rabbitmq.pid" >/dev/null
rm -f "$work/a/rabbitmq.pid"
t_stopped=$(now)
wait_for_line a "push gateway lost the broker" 1
t_lost=$(now)
round "node a stopped" a b --count 5 --wait-ms 2000
# Device a is away meanwhile; its session (queue) was made on node a.
round "node a stopped" b b --round "outage-$tag"

start_node a
t_up=$(now)
wait_for_line a "push gateway connected" 2
t_back=$(now)
round "kept for device a while node a was down" b a --count 0 --round "outage-$tag" --expect "$pushes" --wait-ms 5000
round "after node a restarted" a b
round "after node a restarted" b a

echo
echo "RabbitMQ $(ctl a version 2>/dev/null || echo '?'), two nodes on 127.0.0.1, $pushes pushes per round, one after the other"
printf '%-40s %-8s %-7s %s\n' "round" "gateway" "device" "result"
printf '%s\n' "${rows[@]}"
echo
echo "node a: stop took $(seconds_between "$t_stop" "$t_stopped") s; gateway a saw the loss $(seconds_between "$t_stop" "$t_lost") s after the stop began"
echo "node a: down for $(seconds_between "$t_stopped" "$t_up") s (until its start finished)"
echo "gateway a: connected again $(seconds_between "$t_up" "$t_back") s after node a was back ($(seconds_between "$t_stop" "$t_back") s after the stop began)"
