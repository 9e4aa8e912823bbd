#!/usr/bin/env bash
# Makes the test-only TLS material of the marking-server double in tests/data/tls:
# a CA (ca.pem), a server certificate it issued (server.pem, server.key) and a
# self-signed certificate for the same names that no test trusts (untrusted.pem,
# untrusted.key). The CA's key is thrown away: run again to replace everything.
set -euo pipefail

out="${1:-$(cd "$(dirname "$0")/../.." && pwd)/tests/data/tls}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

days=7300
san="subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:::1,DNS:localhost"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
    -keyout "$work/ca.key" -out "$out/ca.pem" \
    -subj "/O=Zorvik test/CN=Zorvik test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$out/server.key" -out "$work/server.csr" \
    -subj "/O=Zorvik test/CN=localhost"
printf '%s\n' "$san" "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$out/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -CAserial "$work/ca.srl" \
    -days "$days" -sha256 -extfile "$work/server.ext" -out "$out/server.pem"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
    -keyout "$out/untrusted.key" -out "$out/untrusted.pem" \
    -subj "/O=Zorvik untrusted/CN=localhost" -addext "$san"

chmod 644 "$out"/*.pem "$out"/*.key
