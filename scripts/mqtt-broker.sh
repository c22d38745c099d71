# Sourced by scripts/run.sh and the push benchmark: start_broker WORKDIR starts mosquitto with
# deploy/mqtt/mosquitto.conf and its ACL on a free loopback port, with a gateway account whose
# password is made for this run (hashed into the password file by mosquitto_passwd; it never
# appears on a command line). Sets broker_pid, broker_port, broker_user, broker_password.
start_broker() {
  local dir="$1/mqtt" conf_dir mosquitto_bin
  # Debian puts the broker in /usr/sbin, which a user's PATH may lack.
  mosquitto_bin=$(command -v mosquitto || echo /usr/sbin/mosquitto)
  conf_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../deploy/mqtt" && pwd)"
  mkdir -p "$dir"
  chmod 700 "$dir"
  broker_user=keyfinch-gateway
  broker_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  (umask 077 && printf '%s:%s\n' "$broker_user" "$broker_password" >"$dir/passwd")
  mosquitto_passwd -U "$dir/passwd"
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    broker_port=$((20000 + $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 40000))
    sed -e "s|@BIND@|127.0.0.1|" -e "s|@PORT@|$broker_port|" -e "s|@DIR@|$dir|" \
      -e "s|@ACL_FILE@|$conf_dir/acl|" -e "s|@USER@|$(id -un)|" \
      "$conf_dir/mosquitto.conf" >"$dir/mosquitto.conf"
    : >"$dir/broker.log"
    "$mosquitto_bin" -c "$dir/mosquitto.conf" >"$dir/broker.log" 2>&1 &
    broker_pid=$!
    local _
    for _ in $(seq 1 100); do
      grep -q " running" "$dir/broker.log" && return 0
      kill -0 "$broker_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
  done
  echo "mosquitto did not start; its log:" >&2
  cat "$dir/broker.log" >&2
  return 1
}
