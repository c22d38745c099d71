#!/usr/bin/env bash
# Lints docs/openapi.yaml with Redocly's recommended rules (redocly.yaml), warnings counted as errors.
# The linter is installed on first use into tools/ (git-ignored) at a fixed version, from npm.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.34.21
linter=tools/node_modules/.bin/redocly
if ! [ -x "$linter" ] || [ "$("$linter" --version 2>/dev/null)" != "$version" ]; then
  mkdir -p tools
  npm install --prefix tools --no-audit --no-fund --loglevel=error "@redocly/cli@$version" >/dev/null
fi
"$linter" lint docs/openapi.yaml --format=stylish
