#!/usr/bin/env bash
# The installed tree of a prefix the user chooses (here a home folder's .local): the three programs, the
# manual pages, the shipped languages, and a desktop entry that starts in that prefix's data folder and
# passes desktop-file-validate.
# Usage: InstallTest.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/home/user/.local
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for tool in progzv zvtool dorvat-sim; do
    [[ -x $prefix/bin/$tool ]] || fail "$tool not installed"
done
for page in zvtool dorvat-sim; do
    [[ -s $prefix/share/man/man1/$page.1 ]] || fail "no manual page for $page"
    grep -q "$version" "$prefix/share/man/man1/$page.1" || fail "the manual page of $page lacks $version"
done
entry=$prefix/share/applications/progzv.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
path=$(sed -n 's/^Path=//p' "$entry")
[[ $path == "$prefix/share/progzv" ]] || fail "the desktop entry starts in $path, not in $prefix/share/progzv"
[[ -f $path/Language/Zedaz_en.lng ]] || fail "no languages in $path/Language"
[[ -s $prefix/share/icons/hicolor/48x48/apps/progzv.png ]] || fail "no icon"
[[ $("$prefix/bin/zvtool" --version) == "zvtool $version" ]] || fail "zvtool --version"
[[ $("$prefix/bin/dorvat-sim" --version) == "dorvat-sim $version" ]] || fail "dorvat-sim --version"
echo "installed into $prefix: programs, manual pages, languages, a valid desktop entry"
