#!/usr/bin/env bash
# Cold start to the list on screen, headless: starts the release keyfinch-server on loopback with
# 100 codes, then times keyfinch --headless from exec until the first code of the list is drawn
# (a script of one `until` step; the process exits right after), beside bare_runtime, a program
# linked with the same shared libraries that only starts their runtime and exits. Each run starts
# from the same data folder: a returning user (terms accepted, a live session) whose kept list is
# gone, so the list comes from the service. Timed with hyperfine when it is installed, otherwise
# with a loop of RUNS runs each. Prints the means, their difference and ratio.
#   bench/app/run_cold_start.sh [BUILD_DIR] [RUNS]   (defaults: build/release, 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${2:-30}"

if [ "$build" = build/release ]; then
  cmake --preset release -DKEYFINCH_BENCH=ON >/dev/null
  cmake --build --preset release -j "${KEYFINCH_BUILD_JOBS:-4}" --target keyfinch keyfinch-server bare_runtime >/dev/null
fi
app="$build/app/keyfinch" server_bin="$build/server/keyfinch-server" bare="$build/bench/app/bare_runtime"
for bin in "$app" "$server_bin" "$bare"; do
  [ -x "$bin" ] || { echo "no $bin (cmake --preset release -DKEYFINCH_BENCH=ON && cmake --build --preset release)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/keyfinch-cold-start-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

db="sqlite:$work/codes.db"
reader_password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
KEYFINCH_PASSWORD="$reader_password" "$server_bin" account add reader --role reader --password-cost minimum \
  --database "$db" >/dev/null
{
  echo "["
  for i in $(seq 1 100); do
    sep=","; [ "$i" -eq 100 ] && sep=""
    printf '{"code":"C%04d-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 %02d:%02d:00","expiry":"05/03/2031 17:00:00"}%s\n' \
      "$i" $((i / 60)) $((i % 60)) "$sep"
  done
  echo "]"
} >"$work/codes.json"
"$server_bin" codes import "$work/codes.json" --database "$db" >/dev/null
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
serve_codes "$server_bin" "$db" 2 "$work/server.log"

export KEYFINCH_API_ENDPOINT="http://127.0.0.1:$port" KEYFINCH_CODES_PATH=/codes
export KEYFINCH_API_USERNAME=reader KEYFINCH_API_PASSWORD="$reader_password"
export KEYFINCH_DATA_DIR="$work/device"
newest="C0100-AAAAA-BBBBB-CCCCC-DDDDD"  # the newest code: the list's first row

# The returning user: accept the terms once, let the list come, quit; keep the save file only.
mkdir -p "$work/device"
printf 'frames 30\ntap Accept\nwait 1\ntap I UNDERSTAND\nwait 2\ndump\nuntil %s\n' "$newest" |
  "$app" --headless --realtime >"$work/first.txt" 2>"$work/first.log" || {
    echo "the first run did not reach the list:" >&2; cat "$work/first.log" >&2; exit 1; }
mkdir -p "$work/template"
cp "$work/device/saveData.txt" "$work/template/"
printf 'until %s\n' "$newest" >"$work/until.txt"
reset="rm -rf '$work/device' && cp -r '$work/template' '$work/device'"
cold="'$app' --headless --script '$work/until.txt'"
bash -c "$reset" && bash -c "$cold" >/dev/null 2>"$work/cold.log" || {
  echo "a cold start did not reach the list:" >&2; cat "$work/cold.log" >&2; exit 1; }

echo "cold start to the list on screen, headless, 100 codes from keyfinch-server on loopback; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v hyperfine >/dev/null; then
  hyperfine --style basic --warmup 3 --runs "$runs" --export-json "$work/times.json" \
    --prepare "$reset" -n keyfinch "$cold" -n bare_runtime "'$bare'" >"$work/hyperfine.txt" 2>&1 ||
    { cat "$work/hyperfine.txt" >&2; exit 1; }
  read -r ours ref < <(python3 -c '
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("%.1f %.1f" % (r["keyfinch"]["mean"] * 1000, r["bare_runtime"]["mean"] * 1000))' "$work/times.json")
  timer=hyperfine
else
  mean_ms() {  # mean wall time of RUNS runs of a command, in ms, after one warm-up
    local prepare="$1" command="$2" total=0 start end
    bash -c "$prepare" && bash -c "$command" >/dev/null 2>&1
    for _ in $(seq 1 "$runs"); do
      bash -c "$prepare"
      start=$(date +%s%N); bash -c "$command" >/dev/null 2>&1 || return 1; end=$(date +%s%N)
      total=$((total + end - start))
    done
    awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.1f", t / n / 1e6 }'
  }
  ours="$(mean_ms "$reset" "$cold")" || { echo "a timed cold start failed" >&2; exit 1; }
  ref="$(mean_ms true "'$bare'")" || { echo "bare_runtime failed" >&2; exit 1; }
  timer="a loop"
fi
awk -v a="$ours" -v b="$ref" -v n="$runs" -v t="$timer" 'BEGIN {
  printf "keyfinch to the list: %.1f ms   bare runtime: %.1f ms   difference: %.1f ms   ratio: %.2fx   (%d runs each, %s; goal: difference <= 100 ms)\n", a, b, a - b, a / b, n, t }'
