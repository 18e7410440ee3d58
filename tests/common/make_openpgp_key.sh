#!/usr/bin/env bash
# A throwaway OpenPGP signing key for the tests, made in a gpg home of its
# own: writes its secret key, ASCII-armoured, to FILE.
#   make_openpgp_key.sh FILE "Name <address>" [EXPIRY, default 1m]
set -euo pipefail
file=$1
uid=$2
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
gpg --batch --quiet --passphrase '' --quick-gen-key "$uid" ed25519 sign "${3:-1m}" 2>/dev/null
gpg --batch --armor --export-secret-keys > "$file"
