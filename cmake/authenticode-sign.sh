#!/usr/bin/env bash
# Signs Windows executables and installers in place with an Authenticode signature (SHA-256), with
# Debian's osslsigncode and the maker's certificate and key in a PKCS#12 file.
#
#   authenticode-sign.sh [--timestamp URL] [--name TEXT] CERT.pfx FILE...
#
# The certificate's password is read from the environment variable ZV_SIGN_PASSWORD (empty for a file
# without one). osslsigncode gets it through a pipe that it reads as a file (-readpass /dev/fd/3), so it
# never stands in an argument that ps shows, nor in a log. Only with --timestamp is a timestamp server
# asked; a signature without one stays valid only as long as the certificate.
set -euo pipefail

fail() { echo "sign: $*" >&2; exit 1; }
timestamp="" name=""
while (($#)); do
    case $1 in
        --timestamp) timestamp=${2:?--timestamp needs a URL}; shift 2 ;;
        --name) name=${2:?--name needs a text}; shift 2 ;;
        *) break ;;
    esac
done
(($# >= 2)) || fail "usage: authenticode-sign.sh [--timestamp URL] [--name TEXT] CERT.pfx FILE..."
cert=$1
shift
[[ -f $cert ]] || fail "no certificate file $cert"
[[ -v ZV_SIGN_PASSWORD ]] ||
    fail "ZV_SIGN_PASSWORD is not set: export it with the password of $cert (empty when it has none)"
command -v osslsigncode >/dev/null || fail "osslsigncode not found (./run setup)"

for file in "$@"; do
    [[ -f $file ]] || fail "no file $file to sign"
    signed=$file.signed
    args=(sign -pkcs12 "$cert" -h sha256)
    [[ -n $ZV_SIGN_PASSWORD ]] && args+=(-readpass /dev/fd/3)
    [[ -n $name ]] && args+=(-n "$name")
    [[ -n $timestamp ]] && args+=(-ts "$timestamp")
    rm -f "$signed"
    # printf is the shell's own: the password is in no process's arguments.
    if ! out=$(osslsigncode "${args[@]}" -in "$file" -out "$signed" 3< <(printf '%s' "$ZV_SIGN_PASSWORD") 2>&1); then
        rm -f "$signed"
        fail "osslsigncode could not sign $file: $out"
    fi
    mv -f "$signed" "$file"
    echo "signed $file${timestamp:+ (timestamp from $timestamp)}"
done
