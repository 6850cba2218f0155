#!/usr/bin/env bash
# The Windows packages of ./run dist, unsigned and signed with a certificate made here for the purpose:
# without a certificate the executables carry no signature; with one, osslsigncode accepts progzv.exe and
# zvtool.exe in the zip and in the installer and the installer itself, and rejects a file changed after
# signing; libgcrypt's DLLs go into both unsigned and unchanged; no timestamp is asked for unless one is
# named; a wrong password or an unreachable timestamp server fails the packaging and says why; the
# password never shows in a process's arguments or the log.
# Usage: AuthenticodeTest.sh BUILD_DIR VERSION [ARCH]   (ARCH: x64, the default, or x86)
set -euo pipefail
build=$(realpath "$1") version=$2 arch=${3:-x64}
work=$(mktemp -d "${TMPDIR:-/tmp}/progzv-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in osslsigncode openssl wixl msiextract msibuild unzip; do
    command -v "$tool" >/dev/null || { echo "$tool not found (./run setup)"; exit 77; }
done
name=progzv-$version-windows-$arch
secret="pw-$$-$RANDOM-not-for-logs"

# A self-made code-signing certificate, its key in a PKCS#12 file under that password.
export ZV_SIGN_PASSWORD=$secret
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=progzv test signer" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 || fail "openssl req"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
    -passout env:ZV_SIGN_PASSWORD || fail "openssl pkcs12"

# osslsigncode through a wrapper that keeps its arguments and every process's arguments at that moment.
real=$(command -v osslsigncode)
mkdir "$work/bin"
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/argv.log"
ps -eo args >>"$work/ps.log" 2>/dev/null || true
exec "$real" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"
export PATH=$work/bin:$PATH

# dist OUT [OPTION...]: the Windows packages into OUT, their output in OUT.log; its exit status.
dist() {
    local out=$work/$1
    shift
    mkdir -p "$out"
    cmake "$@" -DOUTPUT_DIR="$out" -P "$build/WindowsDist.cmake" >"$out.log" 2>&1
}
verify() { "$real" verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
# unpack OUT: the zip's and the installer's executables of OUT into OUT/zip and OUT/msi.
unpack() {
    unzip -q "$work/$1/$name.zip" -d "$work/$1/zip" || fail "unzip $1"
    (mkdir -p "$work/$1/msi" && cd "$work/$1/msi" && msiextract "../$name.msi" >/dev/null) || fail "msiextract $1"
}
# One path a line: the installer's folders have spaces in their names (Program Files).
exes() { find "$work/$1/zip" "$work/$1/msi" -name '*.exe' | sort; }
dlls() { find "$work/$1/zip" "$work/$1/msi" -name '*.dll' | sort; }

# Without a certificate: as always, nothing signed.
dist plain || fail "unsigned dist: $(cat "$work/plain.log")"
unpack plain
[[ $(exes plain | wc -l) == 4 ]] || fail "expected progzv.exe and zvtool.exe in the zip and the installer: $(exes plain)"
while IFS= read -r f; do
    ! verify "$f" || fail "$f carries a signature without a certificate"
done < <(exes plain; echo "$work/plain/$name.msi")
[[ ! -e $work/argv.log ]] || fail "osslsigncode ran without a certificate"

# With the certificate: every executable signed before it was packed, then the installer.
dist signed -DSIGN_CERT="$work/cert.pfx" || fail "signed dist: $(cat "$work/signed.log")"
unpack signed
[[ $(exes signed | wc -l) == 4 ]] || fail "expected progzv.exe and zvtool.exe in the zip and the installer: $(exes signed)"
while IFS= read -r f; do
    verify "$f" || fail "osslsigncode does not accept $f: $(cat "$work/verify.log")"
    grep -q "Message digest algorithm *: SHA256" "$work/verify.log" || fail "$f is not signed with SHA-256"
    grep -q "Timestamp is not available" "$work/verify.log" || fail "$f has a timestamp that no one asked for"
done < <(exes signed; echo "$work/signed/$name.msi")
# The libraries are not the maker's: the same bytes as in the unsigned packages, with no signature added.
[[ $(dlls signed | sed 's|.*/||' | sort -u | tr '\n' ' ') == "libgcrypt-20.dll libgpg-error-0.dll " &&
    $(dlls signed | wc -l) == 4 ]] ||
    fail "expected libgcrypt-20.dll and libgpg-error-0.dll in the zip and the installer: $(dlls signed)"
while IFS= read -r f; do
    cmp -s "$f" "$work/plain/zip/$name/$(basename "$f")" || fail "signing changed $f"
    ! verify "$f" || fail "$f, a library of others, was signed"
done < <(dlls signed)

# A file changed after signing is rejected: a byte of the program, a property of the installer.
cp "$work/signed/zip/$name/zvtool.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=20000 conv=notrunc 2>/dev/null
! verify "$work/changed.exe" || fail "a changed zvtool.exe passes"
grep -q MISMATCH "$work/verify.log" || fail "the changed zvtool.exe is rejected for another reason: $(cat "$work/verify.log")"
cp "$work/signed/$name.msi" "$work/changed.msi"
msibuild "$work/changed.msi" -q "UPDATE \`Property\` SET \`Value\`='0' WHERE \`Property\`='ARPNOMODIFY'" ||
    fail "msibuild"
! verify "$work/changed.msi" || fail "a changed installer passes"

# A wrong password and an unreachable timestamp server each stop the packaging, and say why.
ZV_SIGN_PASSWORD=wrong-$secret dist wrong -DSIGN_CERT="$work/cert.pfx" && fail "a wrong password signed"
grep -q "could not sign .*progzv.exe: .*Wrong password" "$work/wrong.log" ||
    fail "a wrong password gives: $(cat "$work/wrong.log")"
[[ -z $(ls -A "$work/wrong") ]] || fail "a wrong password left $(ls -A "$work/wrong")"
dist stamped -DSIGN_CERT="$work/cert.pfx" -DTIMESTAMP=http://127.0.0.1:9/ && fail "signed without the timestamp"
grep -q "could not sign .*progzv.exe" "$work/stamped.log" && grep -q "http://127.0.0.1:9/" "$work/stamped.log" ||
    fail "an unreachable timestamp server gives: $(cat "$work/stamped.log")"
[[ -z $(ls -A "$work/stamped") ]] || fail "an unreachable timestamp server left $(ls -A "$work/stamped")"

# The password stood in no process's arguments and in no output.
grep -q -- "-pkcs12 $work/cert.pfx" "$work/argv.log" || fail "the wrapper saw no signing: $(cat "$work/argv.log")"
for log in "$work/argv.log" "$work/ps.log" "$work"/*.log; do
    ! grep -qF -- "$secret" "$log" || fail "the password shows in $(basename "$log")"
done
echo "signed and verified: $(exes signed | sed "s|$work/signed/||" | tr '\n' ' ')$name.msi"
