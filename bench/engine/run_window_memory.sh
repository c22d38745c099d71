#!/usr/bin/env bash
# Resident memory of the Keyfinch window on the code list beside a bare SDL2 + SDL2_ttf window, each
# in its own process on one private X server (xvfb-run -a), by turns, RUNS times (see
# WindowMemoryBench.cpp). Prints each run, then the medians and the ratios to the bare window.
#   bench/engine/run_window_memory.sh [BUILD_DIR] [RUNS] [CODES]   (defaults: build/release, 3, 1200)
# Starts a release keyfinch-server on 127.0.0.1 with CODES codes (at least 1,001: the list is
# scrolled by 1,000 rows).
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/serve_codes.sh
. bench/serve_codes.sh
build="${1:-build/release}"
runs="${2:-3}"
codes="${3:-1200}"
server_bin="$build/server/keyfinch-server"
bench_bin="$build/bench/engine/window_memory_bench"
require_built "$server_bin" "$bench_bin"
require_tools xvfb-run

bench_work_dir memory-bench
bench_code_list "$codes" >"$work/codes.json"
serve_reader_codes "$server_bin" "$work/codes.json"

export KEYFINCH_CONFIG="" KEYFINCH_API_ENDPOINT="http://127.0.0.1:$port" KEYFINCH_CODES_PATH=/codes
export KEYFINCH_API_USERNAME=reader KEYFINCH_API_PASSWORD="$reader_password"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for i in $(seq 1 '"$runs"'); do
    echo "bare $("$0" bare)"
    echo "app $("$0" app 2>/dev/null)"
  done' "$bench_bin" >"$work/runs.txt"

python3 - "$work/runs.txt" "$codes" <<'PY'
import statistics, sys
runs = {"bare": [], "app": []}
for line in open(sys.argv[1]):
    kind, *numbers = line.split()
    runs[kind].append([float(n) for n in numbers])
def median(kind, column):
    return statistics.median(r[column] for r in runs[kind])
print(f"resident memory (VmRSS), {len(runs['app'])} runs each, by turns, medians; {sys.argv[2]} codes on the list")
print(f"{'window':<40} {'at rest':>10} {'scrolled 1,000 rows':>20}")
for kind, name in (("bare", "bare SDL2 + SDL2_ttf window"), ("app", "Keyfinch on the code list")):
    print(f"{name:<40} {median(kind, 0) / 1024:>7.1f} MiB {median(kind, 1) / 1024:>16.1f} MiB")
print(f"{'ratio Keyfinch / bare':<40} {median('app', 0) / median('bare', 0):>9.2f}x {median('app', 1) / median('bare', 1):>19.2f}x")
spread = [r[0] / 1024 for r in runs["app"]]
print(f"Keyfinch at rest, runs: {', '.join(f'{s:.1f}' for s in spread)} MiB")
print(f"scroll: {median('app', 2):.0f} rows built after it; frame time max {median('app', 3):.1f} ms, "
      f"mean {median('app', 4):.1f} ms (a frame at 60 Hz: 16.7 ms)")
PY
