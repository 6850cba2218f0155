#!/usr/bin/env bash
# The Debian package of ./run dist, as a technician gets it: unpacked into a temporary root, its zvtool
# answers --version and inspects a package; its dependencies come from the programs' libraries, and its
# desktop entry starts in the package's own data folder.
# Usage: DebTest.sh BUILD_DIR VERSION PACKAGE_FILE
set -euo pipefail
build=$1 version=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
debs=("$work"/out/progzv_*.deb)
[[ -f ${debs[0]} ]] || fail "no .deb made"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libqt6widgets6* ]] || fail "dependencies not found: $depends"
dpkg-deb -x "$deb" "$work/root"
zvtool=$work/root/usr/bin/zvtool
[[ $("$zvtool" --version) == "zvtool $version" ]] || fail "unpacked zvtool --version"
"$zvtool" inspect "$sample" >"$work/inspect.txt" || fail "unpacked zvtool inspect"
grep -q "^ready: " "$work/inspect.txt" || fail "inspect gave no verdict"
[[ $(sed -n 's/^Path=//p' "$work/root/usr/share/applications/progzv.desktop") == /usr/share/progzv ]] ||
    fail "the desktop entry does not start in /usr/share/progzv"
[[ -f $work/root/usr/share/progzv/Language/Zedaz_sk.lng ]] || fail "no languages in the package"
echo "$(basename "$deb"): Depends: $depends"
