#!/usr/bin/env bash
# Builds the Debian packages (the package preset: optimised, hardened, installed under /usr),
# holds them to `lintian --pedantic` with no error, warning or pedantic note left, and renders
# both manual pages with man, which must find nothing to warn about. Run by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)" --target keyfinch keyfinch-server keyfinch_package_files
rm -rf build/packages
cpack --preset package >/dev/null
for deb in build/packages/*.deb; do
  echo "lintian --pedantic $deb"
  status=0
  report=$(lintian --pedantic --fail-on error,warning,pedantic "$deb" 2>&1) || status=$?
  grep -v 'running with root privileges' <<<"$report" || true
  if [ "$status" -ne 0 ]; then exit "$status"; fi
done
for page in keyfinch.6 keyfinch-server.8; do
  file="build/package/packaging/$page.gz"
  # Rendered as a reader sees it: the NAME line and no complaint from groff.
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then echo "$page: $warnings" >&2; exit 1; fi
  MANWIDTH=80 man -l "$file" | grep -q "^NAME" || { echo "$page: not rendered" >&2; exit 1; }
  echo "man -l $page: rendered"
done
