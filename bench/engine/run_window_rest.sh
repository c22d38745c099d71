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
require_tools xvfb-run

bench_work_dir rest-bench
{
  echo "["
  for i in $(seq 1 100); do
    sep=","; [ "$i" -eq 100 ] && sep=""
    printf '{"code":"R%04d-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":"05/03/2031 17:%02d:00"}%s\n' \
      "$i" $((i % 60)) "$sep"
  done
  echo "]"
} > "$work/codes.json"
serve_reader_codes "$server_bin" "$work/codes.json"

KEYFINCH_CONFIG="" KEYFINCH_API_ENDPOINT="http://127.0.0.1:$port" KEYFINCH_CODES_PATH=/codes \
  KEYFINCH_API_USERNAME=reader KEYFINCH_API_PASSWORD="$reader_password" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bench_bin"
