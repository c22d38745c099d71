#!/usr/bin/env bash
# Lighthouse (npm lighthouse@12.2.3, with Debian's chromium as its browser) on the web page that
# keyfinch-server serves: a fresh SQLite file with the sample codes, the server on a free loopback
# port, one run per form factor (mobile, then desktop). Prints the four category scores of each and
# fails when accessibility, best practices or SEO is below 95. The JSON reports stay in
# build/lighthouse/. Uses build/release/server/keyfinch-server (or $KEYFINCH_SERVER).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
server=${KEYFINCH_SERVER:-$root/build/release/server/keyfinch-server}
[ -x "$server" ] || { echo "no $server: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
chrome=${CHROME_PATH:-$(command -v chromium || true)}
[ -n "$chrome" ] || { echo "no chromium on PATH (scripts/setup.sh test installs it)" >&2; exit 1; }
export CHROME_PATH=$chrome

work=$(mktemp -d -t keyfinch-lighthouse.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" codes import --database "sqlite:$work/codes.db" assets/sample-codes.json >/dev/null
"$server" serve --database "sqlite:$work/codes.db" --listen 127.0.0.1:0 --access-log off >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q 'listening on' "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1  # waits for the line that says it listens
done
address=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$work/server.log" | head -1)
[ -n "$address" ] || { echo "the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

flags="--headless=new --disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync"
[ "$(id -u)" -eq 0 ] && flags="$flags --no-sandbox"
mkdir -p build/lighthouse
status=0
for form in mobile desktop; do
  report=build/lighthouse/keyfinch-$form.json
  preset=()
  [ "$form" = desktop ] && preset=(--preset=desktop)
  npx --yes lighthouse@12.2.3 "http://$address/" "${preset[@]}" --quiet --output=json --output-path="$report" \
      --only-categories=performance,accessibility,best-practices,seo \
      --chrome-flags="$flags --user-data-dir=$work/profile-$form"
  node -e '
    const report = require(process.argv[1]);
    const scores = Object.fromEntries(Object.entries(report.categories).map(([k, v]) => [k, Math.round(v.score * 100)]));
    console.log(process.argv[2].padEnd(8), JSON.stringify(scores));
    const low = ["accessibility", "best-practices", "seo"].filter((k) => scores[k] < 95);
    for (const k of low) {
      for (const ref of report.categories[k].auditRefs) {
        const audit = report.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1) console.log("  below:", k, audit.id, audit.title);
      }
    }
    process.exit(low.length ? 1 : 0);' "$root/$report" "$form" || status=1
done
exit $status
