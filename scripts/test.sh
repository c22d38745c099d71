#!/usr/bin/env bash
# The whole test suite: installs what the build and the tests need, lints the API document, builds
# the sanitizer configurations and runs every test with ctest. Tests start their own servers (code
# service, PostgreSQL, MQTT broker) on free loopback ports, so nothing needs to be running beforehand.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
bash scripts/lint-openapi.sh
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
# The Debian packages against lintian and their manual pages through man (one optimised build).
bash scripts/check-packages.sh
bash scripts/fuzz.sh "${KEYFINCH_FUZZ_SECONDS:-10}"
ctest --preset asan -j "$(nproc)"
# The suites of the threaded parts (server, platform, common) again under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan -j "$(nproc)"
