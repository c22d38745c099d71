#!/usr/bin/env bash
# The server package's maintainer scripts as dpkg runs them, on a machine that looks booted with
# systemd (a private tmpfs on /run holding /run/systemd/system, in a mount namespace of its own)
# and with systemctl, deb-systemd-invoke and systemd-sysusers replaced by stubs that write down
# each call: a fresh install starts nothing, an upgrade restarts a running service, a removal
# stops it first, and an upgrade's prerm leaves it running.
#   maintainer-scripts-test.sh PACKAGING_DIR
set -euo pipefail
scripts="$1/debian/keyfinch-server"
if [ -z "${KEYFINCH_IN_NAMESPACE:-}" ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "no mount namespace here (needs root): skipped"; exit 0
  fi
  exec env KEYFINCH_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
stubs=$(mktemp -d)
calls="$stubs/calls"
for tool in systemctl deb-systemd-invoke systemd-sysusers; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done

passed=0; failed=0
# check SCRIPT ARGS... -- EXPECTED CALLS (one per line)
check() {
  local script="$1" expected="$2"; shift 2
  : > "$calls"
  PATH="$stubs:$PATH" sh "$scripts/$script" "$@"
  local got; got=$(cat "$calls")
  if [ "$got" = "$expected" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAILED: %s %s\n  expected: %s\n  got:      %s\n' "$script" "$*" "$expected" "$got"
  fi
}
check postinst $'systemd-sysusers keyfinch-server.conf\nsystemctl --system daemon-reload' configure ""
check postinst $'systemd-sysusers keyfinch-server.conf\nsystemctl --system daemon-reload\ndeb-systemd-invoke try-restart keyfinch-server.service' configure 1.1.0
check prerm 'deb-systemd-invoke stop keyfinch-server.service' remove
check prerm '' upgrade 1.2.1
check postrm 'systemctl --system daemon-reload' remove
check postrm 'systemctl --system daemon-reload' purge
rm -rf "$stubs"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
