#!/usr/bin/env bash
# Remakes the test keys with the openssl command line, so that the tests on every system meet keys that
# another program made. These keys sign nothing but test files.
set -euo pipefail
cd "$(dirname "$0")"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.key
openssl pkey -in p256.key -pubout -out p256.pub
openssl ec -in p256.key -out p256-sec1.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other-p256.key
openssl pkey -in other-p256.key -pubout -out other-p256.pub
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out p384.key
openssl pkey -in p384.key -pubout -out p384.pub
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
openssl pkey -in rsa.key -pubout -out rsa.pub
openssl rsa -in rsa.key -traditional -out rsa-traditional.key 2>/dev/null
openssl genpkey -algorithm ED25519 -out ed25519.key
openssl pkey -in ed25519.key -pubout -out ed25519.pub
openssl pkey -in p256.key -aes-256-cbc -passout pass:test -out p256-encrypted.key
# DER forms for the tests of the shared DER reading.
openssl pkcs8 -topk8 -nocrypt -in p256.key -outform DER -out p256.key.der
openssl ec -in p256.key -outform DER -out p256-sec1.key.der 2>/dev/null
openssl pkey -in p256.key -pubout -outform DER -out p256.pub.der
openssl pkcs8 -topk8 -nocrypt -in p384.key -outform DER -out p384.key.der
openssl pkcs8 -topk8 -nocrypt -in ed25519.key -outform DER -out ed25519.key.der
# The golden package, signed by the openssl command line with p256.key.
openssl dgst -sha256 -sign p256.key -out golden-package.bin.sig ../golden-package.bin
