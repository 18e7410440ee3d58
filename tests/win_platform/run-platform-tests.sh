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
mkdir -p "$HOME" "$work/certs"
# Addresses of this run's own, so that runs side by side on one machine
# don't meet on port 443. The tests read them from the environment.
export OVERLAY_TEST_NET=127.$((RANDOM % 200 + 40)).$((RANDOM % 250 + 1))

# The test CA, a server certificate it signs and an unrelated self-signed
# one. Wine matches only dNSName entries, so the IP literals go in as names.
(
  cd "$work/certs"
  q() { openssl "$@" >/dev/null 2>&1; }
  q req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Overlay test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  q x509 -in ca.pem -outform der -out ca.der
  q req -newkey rsa:2048 -nodes -keyout trusted.key -out trusted.csr -subj "/CN=$OVERLAY_TEST_NET.5"
  printf 'subjectAltName=DNS:%s.5,IP:%s.5\nextendedKeyUsage=serverAuth\n' "$OVERLAY_TEST_NET" "$OVERLAY_TEST_NET" >trusted.ext
  q x509 -req -in trusted.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile trusted.ext -out trusted.pem
  q req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 2 -subj "/CN=$OVERLAY_TEST_NET.6" \
    -addext "subjectAltName=DNS:$OVERLAY_TEST_NET.6,IP:$OVERLAY_TEST_NET.6"
)

python3 "$here/tls_server.py" "$work/certs" "$work/ready" "$OVERLAY_TEST_NET" &
server_pid=$!

"$wine_run" wineboot --init >/dev/null 2>&1
ca_der=$work/certs/ca.der
"$wine_run" "$trust_exe" "Z:${ca_der//\//\\}"

while [ ! -s "$work/ready" ]; do
  kill -0 "$server_pid" 2>/dev/null || { echo "the test servers did not start" >&2; exit 1; }
  sleep 0.1
done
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
