# Sourced by the benchmark scripts: starts a keyfinch-server on a free loopback port.
#   serve_codes SERVER_BIN DATABASE THREADS LOG_FILE
# Sets server_pid and port; exits with the server's log when it does not come up.
serve_codes() {
  "$1" serve --listen 127.0.0.1:0 --database "$2" --threads "$3" --access-log off \
    --password-cost minimum 2>"$4" &
  server_pid=$!
  port=""
  for _ in $(seq 1 500); do
    port="$(grep -o 'listening on 127.0.0.1:[0-9]*' "$4" | head -1 | cut -d: -f2 || true)"
    [ -n "$port" ] && break
    sleep 0.01
  done
  [ -n "$port" ] || { cat "$4" >&2; exit 1; }
}
