#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so the Secret
# Service is real. Usage: scripts/with-keyring.sh <command> [args...]
set -euo pipefail
if [ "${MIREVALE_IN_KEYRING_SESSION:-}" != "1" ]; then
  export MIREVALE_IN_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# A throw-away keyring home; the password unlocks the login keyring it creates.
keyring_home=$(mktemp -d)
eval "$(printf 'mirevale-test\n' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" \
  gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/.local/share" \
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
status=0
# Inside it, a private sound server with a null sink and source (scripts/with-audio.sh).
"$(dirname "$0")/with-audio.sh" "$@" || status=$?
rm -rf "$keyring_home"
exit $status
