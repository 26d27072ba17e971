#!/usr/bin/env bash
# Runs a command with a private PulseAudio server that has only a null sink and a null source,
# so speech playback and microphone recording really run without sound hardware.
# Usage: scripts/with-audio.sh <command> [args...]
set -euo pipefail
if [ "${MIREVALE_IN_AUDIO_SESSION:-}" = "1" ] || ! command -v pulseaudio >/dev/null 2>&1; then
  exec "$@"
fi
export MIREVALE_IN_AUDIO_SESSION=1
audio_home=$(mktemp -d)
chmod 700 "$audio_home"
export PULSE_RUNTIME_PATH="$audio_home/runtime"
export PULSE_STATE_PATH="$audio_home/state"
export PULSE_SERVER="unix:$audio_home/native"
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
# No configuration files, no autospawn, no exit when idle; as root too (the CI container).
HOME="$audio_home" pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no --system=false --log-target=stderr --log-level=error \
  --load="module-native-protocol-unix socket=$audio_home/native auth-anonymous=1" \
  --load="module-null-sink sink_name=mirevale_null_sink rate=48000" \
  --load="module-null-source source_name=mirevale_null_source rate=16000 channels=1" \
  --load="module-always-sink" </dev/null 2>"$audio_home/pulse.log" &
pulse_pid=$!
for _ in $(seq 1 100); do
  [ -S "$audio_home/native" ] && pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl set-default-sink mirevale_null_sink >/dev/null 2>&1 || true
pactl set-default-source mirevale_null_source >/dev/null 2>&1 || true
status=0
"$@" || status=$?
kill "$pulse_pid" 2>/dev/null || true
wait "$pulse_pid" 2>/dev/null || true
rm -rf "$audio_home"
exit $status
