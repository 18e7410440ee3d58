#!/usr/bin/env bash
# A throwaway code-signing certificate for the tests: a test CA and a signer
# it issued (extended key usage: code signing), the signer as PKCS#12.
#   make_signing_certificate.sh FOLDER PASSWORD
# makes FOLDER/ca.pem (what osslsigncode verify trusts) and FOLDER/signer.p12.
set -euo pipefail
folder=$1
password=$2
mkdir -p "$folder"
cd "$folder"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Overlay Test Code Signing CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Overlay Test Publisher" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile signer.ext \
  -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 -passout fd:3 3<<<"$password"
rm -f ca.key signer.key signer.csr signer.ext ca.srl
