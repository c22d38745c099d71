#!/usr/bin/env bash
# CPU share of the Keyfinch window at rest on the code list and during a scroll, beside a bare SDL2
# window, in one run (see WindowRestBench.cpp).
#   bench/engine/run_window_rest.sh [BUILD_DIR]      (default build/release; builds nothing)
# Starts a release keyfinch-server with 100 codes on 127.0.0.1, points the app at it, and runs the
# benchmark on a private X server (xvfb-run -a). KEYFINCH_BENCH_SECONDS sets each measurement's
# length (default 8).
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
server_bin="$build/server/keyfinch-server"
bench_bin="$build/bench/engine/window_rest_bench"
require_built "$server_bin" "$bench_bin"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-rest-bench-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/bench.db"
KEYFINCH_PASSWORD=reader-bench-pw "$server_bin" account add reader --role reader --password-cost minimum \
  --database "$db" >/dev/null
{
  echo "["
  for i in $(seq 1 100); do
    sep=","; [ "$i" -eq 100 ] && sep=""
    printf '{"code":"R%04d-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":"05/03/2031 17:%02d:00"}%s\n' \
      "$i" $((i % 60)) "$sep"
  done
  echo "]"
} > "$work/codes.json"
"$server_bin" codes import "$work/codes.json" --database "$db" >/dev/null

serve_codes "$server_bin" "$db" 1 "$work/server.log"

KEYFINCH_CONFIG="" KEYFINCH_API_ENDPOINT="http://127.0.0.1:$port" KEYFINCH_CODES_PATH=/codes \
  KEYFINCH_API_USERNAME=reader KEYFINCH_API_PASSWORD=reader-bench-pw \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bench_bin"
