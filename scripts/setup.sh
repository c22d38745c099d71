#!/usr/bin/env bash
# Installs the Debian packages Keyfinch needs to build, test and run. Safe to run again:
# apt-get skips what is already installed. Uses sudo only when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev fonts-dejavu-core
  libcurl4-openssl-dev nlohmann-json3-dev libhowardhinnant-date-dev
  libboost-dev libboost-system-dev libssl-dev
  libsqlite3-dev libpqxx-dev postgresql
  libmosquitto-dev mosquitto libnotify-dev
  libsodium-dev libspdlog-dev libfmt-dev libcli11-dev
  xvfb imagemagick wrk nginx-light libsimdjson-dev libxml2-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Debian starts services it installs; the tests start their own on free ports.
  for svc in nginx mosquitto postgresql; do
    "${sudo_cmd[@]}" service "$svc" stop >/dev/null 2>&1 || true
  done
fi
