#!/usr/bin/env bash
# Runs the Windows platform tests under Wine: a fresh prefix that trusts a
# certificate authority made for this run only, and loopback HTTPS servers
# (binding port 443 needs root).
# Usage: run-platform-tests.sh TESTS_EXE TRUST_EXE WINE_RUN
set -euo pipefail
tests_exe=$1 trust_exe=$2 wine_run=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/overlay-winplat.XXXXXX)
export WINEPREFIX=$work/prefix HOME=$work/home
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -d "$WINEPREFIX" ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$HOME" "$work/certs"

# The test CA, a server certificate it signs and an unrelated self-signed
# one. Wine matches only dNSName entries, so the IP literals go in as names.
(
  cd "$work/certs"
  q() { openssl "$@" >/dev/null 2>&1; }
  q req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Overlay test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  q x509 -in ca.pem -outform der -out ca.der
  q req -newkey rsa:2048 -nodes -keyout trusted.key -out trusted.csr -subj "/CN=127.43.0.5"
  printf 'subjectAltName=DNS:127.43.0.5,IP:127.43.0.5\nextendedKeyUsage=serverAuth\n' >trusted.ext
  q x509 -req -in trusted.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile trusted.ext -out trusted.pem
  q req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 2 -subj "/CN=127.43.0.6" \
    -addext subjectAltName=DNS:127.43.0.6,IP:127.43.0.6
)

python3 "$here/tls_server.py" "$work/certs" "$work/ready" &
server_pid=$!

"$wine_run" wineboot --init >/dev/null 2>&1
ca_der=$work/certs/ca.der
"$wine_run" "$trust_exe" "Z:${ca_der//\//\\}"

while [ ! -s "$work/ready" ]; do
  kill -0 "$server_pid" 2>/dev/null || { echo "the test servers did not start" >&2; exit 1; }
  sleep 0.1
done
"$wine_run" "$tests_exe"
