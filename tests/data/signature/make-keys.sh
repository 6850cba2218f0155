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
# The same key in the forms that every system must judge alike: explicit curve parameters, compressed
# points, a SEC1 key without its public point.
openssl ec -in p256.key -param_enc explicit -out p256-explicit.key 2>/dev/null
openssl pkey -in p256-explicit.key -pubout -out p256-explicit.pub
openssl ec -in p256.key -conv_form compressed -out p256-compressed.key 2>/dev/null
openssl ec -in p256.key -pubout -conv_form compressed -out p256-compressed.pub 2>/dev/null
openssl ec -in p256.key -no_public -out p256-no-point.key 2>/dev/null
# Numbers that do not form a key: p256.key holding other-p256's point, and p256.pub's point moved off the
# curve (the last byte of Y changed).
python3 - <<'PY'
import base64
def pem(label, der):
    text = base64.b64encode(der).decode()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return "-----BEGIN %s-----\n%s\n-----END %s-----\n" % (label, "\n".join(lines), label)
key = open("p256.key.der", "rb").read()
other = open("../signature/other-p256.pub", "rb").read()
other_der = base64.b64decode("".join(l for l in other.decode().splitlines() if not l.startswith("-----")))
open("p256-wrong-point.key", "w").write(pem("PRIVATE KEY", key[:-65] + other_der[-65:]))
pub = bytearray(open("p256.pub.der", "rb").read())
pub[-1] ^= 0x01
open("p256-off-curve.pub", "w").write(pem("PUBLIC KEY", bytes(pub)))
# Points that are no key however they are reduced: the point at infinity (SEC 1 writes it as one zero
# byte), (0, 0), and a point of the curve whose X is written plus p (a coordinate of p or more).
p = 2**256 - 2**224 + 2**192 + 2**96 - 1
b = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B
def spki(point):
    algorithm = bytes(pub[2:2 + 21])
    key = bytes([0x03, len(point) + 1, 0x00]) + point
    return bytes([0x30, len(algorithm) + len(key)]) + algorithm + key
open("p256-infinity.pub", "w").write(pem("PUBLIC KEY", spki(b"\x00")))
open("p256-zero-point.pub", "w").write(pem("PUBLIC KEY", spki(b"\x04" + bytes(64))))
x = 1
while pow((x**3 - 3 * x + b) % p, (p - 1) // 2, p) != 1:
    x += 1
y = pow((x**3 - 3 * x + b) % p, (p + 1) // 4, p)
point = b"\x04" + (x + p).to_bytes(32, "big") + y.to_bytes(32, "big")
open("p256-x-above-p.pub", "w").write(pem("PUBLIC KEY", spki(point)))
PY
