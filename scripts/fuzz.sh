#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang), replays the stored corpus of each and
# then fuzzes each for a fixed time: `bash scripts/fuzz.sh [SECONDS]` (default 10 per target, what
# the test command uses; give more for a long run). New inputs go to a scratch folder, never into
# the stored corpus; a crash, hang or sanitizer report fails the run and leaves the input that
# caused it in the scratch folder, whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

scratch=$(mktemp -d /tmp/keyfinch-fuzz.XXXXXX)
status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary="build/fuzz/fuzz/fuzz_$target"
  mkdir -p "$scratch/$target/new" "$scratch/$target/crashes"
  options=(-max_len=262144 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
           -artifact_prefix="$scratch/$target/crashes/")
  if ! "$binary" "${options[@]}" -runs=0 "$corpus" >"$scratch/$target/replay.log" 2>&1 ||
     ! "$binary" "${options[@]}" -max_total_time="$seconds" "$scratch/$target/new" "$corpus" \
        >"$scratch/$target/fuzz.log" 2>&1; then
    echo "fuzz_$target: FAILED (inputs and logs in $scratch/$target)"
    grep -h -E 'ERROR|SUMMARY' "$scratch/$target"/*.log | head -n 5 || true
    status=1
  else
    runs=$(grep -h -o -E 'Done [0-9]+ runs' "$scratch/$target/fuzz.log" | tail -n 1)
    echo "fuzz_$target: ok ($(ls "$corpus" | wc -l) stored inputs replayed; ${runs:-fuzzed} in ${seconds} s)"
  fi
done
[ "$status" -eq 0 ] && rm -rf "$scratch"
exit "$status"
