#!/usr/bin/env bash
# Runs a command beside the screen reader Orca, in the current D-Bus session (scripts/with-keyring.sh)
# on the current X display: Orca speaks through speech-dispatcher and espeak-ng into the session's
# sound server (a null sink), with its settings in a private home (no sounds, no first-start
# questions), and writes its debug log line by line to $MIREVALE_ORCA_LOG, where every
# "SPEECH OUTPUT:" line is what it speaks. Without a display or a session bus the command runs
# alone (tests that need Orca skip).
# Usage: scripts/with-orca.sh <command> [args...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v orca >/dev/null 2>&1; then
  exec "$@"
fi
orca_home=$(mktemp -d)
chmod 700 "$orca_home"
mkdir -p "$orca_home/orca" "$orca_home/config/speech-dispatcher" "$orca_home/runtime"
chmod 700 "$orca_home/runtime"
export MIREVALE_ORCA_LOG="$orca_home/orca.log"
cat >"$orca_home/orca/user-settings.conf" <<'JSON'
{
  "general": {"enableSound": false, "enableSpeech": true, "enableBraille": false,
              "enableTutorialMessages": false, "startingProfile": ["Default", "default"],
              "activeProfile": ["Default", "default"]},
  "profiles": {"default": {"profile": ["Default", "default"], "enableSound": false,
                           "enableBraille": false}},
  "pronunciations": {},
  "keybindings": {}
}
JSON
# espeak-ng into the sound server of the session; the module and the server log to the home.
cat >"$orca_home/config/speech-dispatcher/speechd.conf" <<CONF
LogLevel 2
LogDir "$orca_home"
DefaultModule espeak-ng
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
AudioOutputMethod "pulse"
DefaultLanguage "zh"
Timeout 0
SymbolsPreproc "char"
SymbolsPreprocFile "gender-neutral.dic"
SymbolsPreprocFile "font-variants.dic"
SymbolsPreprocFile "symbols.dic"
SymbolsPreprocFile "emojis.dic"
SymbolsPreprocFile "orca.dic"
SymbolsPreprocFile "orca-chars.dic"
CONF
start_orca() {
  : >"$MIREVALE_ORCA_LOG"
  HOME="$orca_home" XDG_CONFIG_HOME="$orca_home/config" XDG_DATA_HOME="$orca_home/data" \
    XDG_RUNTIME_DIR="$orca_home/runtime" \
    /usr/bin/python3 "$here/orca-line-buffered.py" -u "$orca_home/orca" --debug-file="$MIREVALE_ORCA_LOG" \
    </dev/null >"$orca_home/orca.out" 2>&1 &
  orca_pid=$!
  # Ready once it has spoken its first words.
  for _ in $(seq 1 300); do
    grep -q "SPEECH OUTPUT:" "$MIREVALE_ORCA_LOG" 2>/dev/null && return 0
    kill -0 "$orca_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop_orca() {
  # Orca says goodbye on SIGTERM, which may wait on its speech; a few seconds, then it is ended.
  kill "$orca_pid" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$orca_pid" 2>/dev/null || true
  wait "$orca_pid" 2>/dev/null || true
}
# The session's accessibility bus, ended so that the next client starts a new one: a bus left
# hung by an earlier run answers no registration.
restart_accessibility_bus() {
  local launcher
  launcher=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null | awk '{print $2}')
  [ -n "$launcher" ] || return 0
  local children
  children=$(pgrep -P "$launcher" || true)
  kill "$launcher" $children 2>/dev/null || true
  sleep 1
}
# A start on a loaded machine now and then never gets its speech going: it is tried again, the
# last time on a new accessibility bus.
started=0
for attempt in 1 2 3; do
  if start_orca; then started=1; break; fi
  echo "with-orca: Orca did not speak after start $attempt" >&2
  stop_orca
  [ "$attempt" = 2 ] && restart_accessibility_bus
done
if [ "$started" = 0 ]; then
  echo "with-orca: Orca did not start" >&2
  cat "$orca_home/orca.out" >&2 || true
  tail -n 40 "$MIREVALE_ORCA_LOG" >&2 2>/dev/null || true
  # Running on, the tests that need Orca fail with what they did not hear.
  start_orca || true
fi
status=0
"$@" || status=$?
stop_orca
# The speech server Orca spawned ends with its last client; its pid file says which one it is.
if [ -f "$orca_home/runtime/speech-dispatcher/pid/speech-dispatcher.pid" ]; then
  kill "$(cat "$orca_home/runtime/speech-dispatcher/pid/speech-dispatcher.pid")" 2>/dev/null || true
fi
if [ -n "${MIREVALE_ORCA_KEEP_LOG:-}" ]; then cp "$MIREVALE_ORCA_LOG" "$MIREVALE_ORCA_KEEP_LOG" || true; fi
[ -n "${MIREVALE_ORCA_KEEP_LOG:-}" ] && cp "$orca_home/orca.out" "$MIREVALE_ORCA_KEEP_LOG.out"
rm -rf "$orca_home"
exit $status
