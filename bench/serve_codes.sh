# Sourced by the benchmark scripts: starts a keyfinch-server on a free loopback port, and the
# helpers they share (the benchmark database, a sign-in, one wrk run).
#   serve_codes SERVER_BIN DATABASE THREADS LOG_FILE [PASSWORD_COST [MORE_SERVE_ARGS...]]
# PASSWORD_COST defaults to minimum. The server runs on the server cores (below). Sets server_pid
# and port; exits with the server's log when it does not come up.
serve_codes() {
  local bin="$1" database="$2" threads="$3" log="$4" cost="${5:-minimum}"
  shift $(( $# < 5 ? $# : 5 ))
  taskset -c "$bench_server_cores" "$bin" serve --listen 127.0.0.1:0 --database "$database" --threads "$threads" --access-log off \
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

# bench_work_dir NAME: a new temporary folder in $work, removed on exit together with the server
# that serve_codes started there (server_pid).
bench_work_dir() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-$1-XXXXXX")"
  server_pid=""
  trap bench_work_dir_cleanup EXIT
}
bench_work_dir_cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}

# serve_reader_codes SERVER_BIN CODES_FILE: a SQLite database in $work (bench_work_dir) with a
# reader account, whose password is made for this run (reader_password), and CODES_FILE's codes,
# served on one thread by serve_codes (server_pid, port).
serve_reader_codes() {
  local bin="$1" codes="$2" db="sqlite:$work/bench.db"
  reader_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  KEYFINCH_PASSWORD="$reader_password" "$bin" account add reader --role reader --password-cost minimum \
    --database "$db" >/dev/null
  "$bin" codes import "$codes" --database "$db" >/dev/null
  serve_codes "$bin" "$db" 1 "$work/server.log"
}

# bench_code_list COUNT: an import file of COUNT codes on standard output.
bench_code_list() {
  echo "["
  for i in $(seq 1 "$1"); do
    sep=","; [ "$i" -eq "$1" ] && sep=""
    expiry='"never"'; [ $((i % 3)) -ne 0 ] && expiry='"05/03/2031 17:00:00"'
    printf '{"code":"B%04d-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":%s}%s\n' "$i" "$expiry" "$sep"
  done
  echo "]"
}

# bench_database SERVER_BIN DATABASE CODES_FILE: the reader and admin accounts (minimum password
# cost) and 100 codes, written to CODES_FILE and imported.
bench_database() {
  local bin="$1" database="$2" codes="$3"
  KEYFINCH_PASSWORD=reader-password "$bin" account add reader --role reader --password-cost minimum --database "$database" >/dev/null
  KEYFINCH_PASSWORD=admin-password "$bin" account add admin --role admin --password-cost minimum --database "$database" >/dev/null
  bench_code_list 100 > "$codes"
  "$bin" codes import "$codes" --database "$database" >/dev/null
}

# bench_login BASE_URL USER PASSWORD: prints the access token.
bench_login() {
  curl -sf -X POST "$1/sessions" -H 'Content-Type: application/json' \
    -d "{\"username\":\"$2\",\"password\":\"$3\"}" | grep -o '"access_token":"[^"]*"' | cut -d'"' -f4
}

# Latency text of wrk ("1.23ms", "850.00us", "1.02s") in microseconds.
wrk_to_us() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) print n; else if (v ~ /ms$/) print n * 1000; else if (v ~ /s$/) print n * 1000000; else print n }'; }

# wrk_measure URL CONNECTIONS SCRIPT TOKEN THREADS DURATION -> "requests_per_second p99_us non2xx"
wrk_measure() {
  local out threads=$(( $5 < $2 ? $5 : $2 ))
  out="$(KEYFINCH_TOKEN="$4" wrk -t "$threads" -c "$2" -d "$6" --latency -s "$3" "$1")"
  local rps p99 errors
  rps="$(echo "$out" | awk '/Requests\/sec:/ { print $2 }')"
  p99="$(wrk_to_us "$(echo "$out" | awk '$1 == "99%" { print $2 }')")"
  errors="$(echo "$out" | awk '/Non-2xx or 3xx responses:/ { print $5 }')"
  echo "$rps $p99 ${errors:-0}"
}

# require_built BIN...: each a binary of the release build, or stop saying how to build it.
require_built() {
  for bin in "$@"; do
    [ -x "$bin" ] || { echo "no $bin: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
  done
}
# require_tools TOOL...: each on PATH (or in /usr/sbin), or stop naming the set-up script.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is missing (scripts/setup.sh)" >&2; exit 1; }
  done
}

# The cores the measured servers (keyfinch-server and its reference) run on, and those the load
# runs on: both servers get the same cores and the same thread count, one after the other.
#   KEYFINCH_BENCH_SERVER_CORES (default 1-4), KEYFINCH_BENCH_CLIENT_CORES (default 5-8),
#   KEYFINCH_BENCH_THREADS (default: the number of server cores).
bench_server_cores="${KEYFINCH_BENCH_SERVER_CORES:-1-4}"
bench_client_cores="${KEYFINCH_BENCH_CLIENT_CORES:-5-8}"
# count_cores LIST: how many cores a taskset list ("1-4", "2,5,7-9") names.
count_cores() {
  echo "$1" | tr ',' '\n' | awk -F- '{ n += (NF == 2 ? $2 - $1 + 1 : 1) } END { print n }'
}
bench_threads="${KEYFINCH_BENCH_THREADS:-$(count_cores "$bench_server_cores")}"
# (Start a pinned process in the background with taskset itself, not these: `on_... cmd &` would
# give $! of a subshell, and killing that would leave the process running.)
on_server_cores() { taskset -c "$bench_server_cores" "$@"; }
on_client_cores() { taskset -c "$bench_client_cores" "$@"; }
pinning_note() {
  echo "server and reference pinned to cores $bench_server_cores with $bench_threads threads/workers each; load on cores $bench_client_cores"
}

# start_nginx WORK_DIR SERVER_BLOCK_BODY: nginx on a free loopback port with the benchmark's
# settings (bench_threads workers on the server cores, no access log, the listen queue as deep as
# keyfinch-server's), serving what the server block body names. Sets nginx_pid and nginx_port.
start_nginx() {
  local dir="$1" body="$2" candidate nginx_bin
  nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
  nginx_port="" nginx_pid=""
  for _ in $(seq 1 20); do
    candidate=$(( 20000 + RANDOM % 40000 ))
    cat > "$dir/nginx.conf" <<CONF
worker_processes $bench_threads;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
worker_rlimit_nofile 65536;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path $dir/nginx-body;
  proxy_temp_path $dir/nginx-proxy;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$candidate backlog=$(cat /proc/sys/net/core/somaxconn);
    $body
  }
}
CONF
    taskset -c "$bench_server_cores" "$nginx_bin" -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' 2>>"$dir/nginx-error.log" &
    nginx_pid=$!
    for _ in $(seq 1 100); do
      if curl -s -o /dev/null "http://127.0.0.1:$candidate/"; then nginx_port=$candidate; break; fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.02
    done
    [ -n "$nginx_port" ] && return 0
    kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
  done
  echo "nginx did not start:" >&2; cat "$dir/nginx-error.log" >&2; exit 1
}
