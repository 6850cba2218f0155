#!/usr/bin/env bash
# openssl-interop.sh ZVTOOL [RUNNER...]: zvtool's signatures and the openssl command line's are the same
# thing, both ways. RUNNER runs ZVTOOL (Wine, with its environment, for the Windows build); openssl runs on
# this machine.
set -eu
zvtool=$1
shift
runner=("$@")
data=$(cd "$(dirname "$0")/../data" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
run() { "${runner[@]}" "$zvtool" "$@"; }
fail() { echo "openssl-interop: $*" >&2; exit 1; }
# expect CODE ARGS...: zvtool exits with CODE.
expect() {
    want=$1
    shift
    set +e
    run "$@" >/dev/null 2>&1
    got=$?
    set -e
    [ "$got" -eq "$want" ] || fail "zvtool $* gave exit code $got, not $want"
}

cp "$data/golden-package.bin" package.bin

# zvtool makes the key and signs; openssl reads the key and verifies.
expect 0 keygen --out maker
openssl pkey -in maker.key -noout || fail "openssl cannot read the private key zvtool wrote"
[ "$(openssl pkey -in maker.key -pubout)" = "$(cat maker.pub)" ] || fail "maker.pub is not maker.key's public half"
expect 0 sign package.bin --key maker.key
openssl dgst -sha256 -verify maker.pub -signature package.bin.sig package.bin >/dev/null ||
    fail "openssl rejects zvtool's signature"

# openssl makes the key and signs; zvtool verifies, and refuses another key and a changed package.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out other.key 2>/dev/null
openssl pkey -in other.key -pubout -out other.pub
openssl dgst -sha256 -sign other.key -out package.bin.sig package.bin
expect 0 verify package.bin --pub other.pub
expect 0 inspect package.bin --trust other.pub
expect 3 verify package.bin --pub maker.pub
printf 'x' >>package.bin
expect 3 verify package.bin --pub other.pub
openssl dgst -sha256 -verify other.pub -signature package.bin.sig package.bin >/dev/null 2>&1 &&
    fail "openssl accepts a changed package"
echo "openssl-interop: ok"
