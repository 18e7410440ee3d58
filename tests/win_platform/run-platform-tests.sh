#!/usr/bin/env bash
# Runs the Windows platform tests under Wine: a fresh prefix that trusts a
# certificate authority made for this run only, loopback HTTPS servers
# (binding port 443 needs root) and, for the audio stream, a sound server of
# this run's own with a sink that discards everything.
# Usage: run-platform-tests.sh TESTS_EXE TRUST_EXE WINE_RUN
set -euo pipefail
tests_exe=$1 trust_exe=$2 wine_run=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/overlay-winplat.XXXXXX)
export WINEPREFIX=$work/prefix HOME=$work/home
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
server_pid= pulse_pid= watch_pid=
cleanup() {
  for pid in $watch_pid $pulse_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  [ -d "$WINEPREFIX" ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$HOME"
# Addresses of this run's own, so that runs side by side on one machine
# don't meet on port 443. The tests read them from the environment.
export OVERLAY_TEST_NET=127.$((RANDOM % 200 + 40)).$((RANDOM % 250 + 1))

# The test CA and the servers; the CA is trusted in this prefix only.
python3 "$here/../common/https_server.py" "$work/certs" "$OVERLAY_TEST_NET.5" "$OVERLAY_TEST_NET.6" \
  "$OVERLAY_TEST_NET.7" >"$work/ready" &
server_pid=$!

"$wine_run" wineboot --init >/dev/null 2>&1
while [ ! -s "$work/ready" ]; do
  kill -0 "$server_pid" 2>/dev/null || { echo "the test servers did not start" >&2; exit 1; }
  sleep 0.1
done
ca_der=$work/certs/ca.der
"$wine_run" "$trust_exe" "Z:${ca_der//\//\\}"
"$wine_run" "$tests_exe" --gtest_filter=-AudioKeepAlive.FeedsAStreamAndStopsWhileFeeding

export XDG_RUNTIME_DIR=$work/pulse PULSE_SERVER=unix:$work/pulse/native
mkdir -p "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes -L "module-null-sink sink_name=overlaytest" \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
until pactl info >/dev/null 2>&1; do
  kill -0 "$pulse_pid" 2>/dev/null || { cat "$work/pulse.log" >&2; exit 1; }
  sleep 0.1
done
seen=$work/audio-stream-seen
( until [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; do sleep 0.05; done; touch "$seen" ) &
watch_pid=$!
OVERLAY_AUDIO_STREAM_SEEN="Z:${seen//\//\\}" \
  "$wine_run" "$tests_exe" --gtest_filter=AudioKeepAlive.FeedsAStreamAndStopsWhileFeeding
