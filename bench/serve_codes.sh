# Sourced by the benchmark scripts: starts a keyfinch-server on a free loopback port.
#   serve_codes SERVER_BIN DATABASE THREADS LOG_FILE [PASSWORD_COST [MORE_SERVE_ARGS...]]
# PASSWORD_COST defaults to minimum. Sets server_pid and port; exits with the server's log when it
# does not come up.
serve_codes() {
  local bin="$1" database="$2" threads="$3" log="$4" cost="${5:-minimum}"
  shift $(( $# < 5 ? $# : 5 ))
  "$bin" serve --listen 127.0.0.1:0 --database "$database" --threads "$threads" --access-log off \
    --password-cost "$cost" "$@" 2>"$log" &
  server_pid=$!
  port=""
  for _ in $(seq 1 500); do
    port="$(grep -o 'listening on 127.0.0.1:[0-9]*' "$log" | head -1 | cut -d: -f2 || true)"
    [ -n "$port" ] && break
    sleep 0.01
  done
  [ -n "$port" ] || { cat "$log" >&2; exit 1; }
}
