#!/usr/bin/env bash
# Installs the Debian packages Keyfinch needs. Safe to run again: apt-get skips what is already
# installed. Uses sudo only when not root.
#   setup.sh run    what building and running the two programs needs (scripts/run.sh)
#   setup.sh test   that, and what the tests, benchmarks and linters need (scripts/test.sh; the default)
#   setup.sh bench  that, and what the optional benchmarks need (bench/push/run_rabbitmq.sh's broker)
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  libcurl4-openssl-dev nlohmann-json3-dev libhowardhinnant-date-dev
  libboost-dev libboost-system-dev libssl-dev
  libsqlite3-dev libpqxx-dev
  libmosquitto-dev mosquitto libnotify-dev
  libsodium-dev libspdlog-dev libfmt-dev libcli11-dev zlib1g-dev libsystemd-dev
)

test_packages=(
  git clang-format clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libyaml-cpp-dev
  fonts-dejavu-core postgresql libxml2-dev sqlite3
  xvfb imagemagick librsvg2-bin wrk nginx-light libsimdjson-dev desktop-file-utils hyperfine
  nodejs dbus-daemon
  chromium chromium-driver python3-selenium
  lintian help2man man-db fail2ban systemd prometheus
)

# Only for benchmarks that the test command never runs.
bench_packages=(
  rabbitmq-server
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Debian's nodejs comes without npm (the API linter's installer); other builds of nodejs bring it.
if [ "${1:-test}" != run ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Debian starts services it installs; the tests start their own on free ports.
  for svc in nginx mosquitto postgresql rabbitmq-server fail2ban prometheus; do
    "${sudo_cmd[@]}" service "$svc" stop >/dev/null 2>&1 || true
  done
  # RabbitMQ's install also leaves Erlang's port mapper listening on every address.
  if command -v epmd >/dev/null 2>&1; then "${sudo_cmd[@]}" epmd -kill >/dev/null 2>&1 || true; fi
fi
