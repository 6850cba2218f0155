#!/usr/bin/env bash
# The Windows installer under Wine, as an IT department deploys it, in a Wine prefix of its own: a silent
# install puts the programs, libgcrypt's DLLs, the languages and README into Program Files\progzv with a
# Start-menu shortcut and an uninstall entry (the publisher's letters as written, the install folder, the
# size of the files); the installed progzv.exe starts in Slovak and zvtool.exe
# (which loads the DLLs) answers; a later build number or release replaces the installed one (one
# uninstall entry), an older release is refused; a silent uninstall removes what was installed and leaves
# what the maker added (progzv.Ini, progzv.pub).
#
#   MsiUnderWine.sh [--no-upgrades] BUILD_DIR VERSION VERSION_TEXT PRODUCT_NAME PUBLISHER
#
# BUILD_DIR is the Windows build, x64 or x86 (its WindowsDist.cmake makes the installers); WINE names the
# loader, which makes the prefix 64-bit or win32. With --no-upgrades: the install, the shortcut, the
# programs and the uninstall, without the later versions and the maker's files.
set -euo pipefail

upgrades=1
if [[ ${1:-} == --no-upgrades ]]; then
    upgrades=0
    shift
fi
build=$(realpath "$1") version=$2 text=$3 product=$4 publisher=$5
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
command -v wixl >/dev/null || { echo "wixl not found (./run setup)"; exit 77; }

source "$(dirname "$0")/WineSession.sh" "installer under Wine" msi
say() { echo "installer under Wine (${SECONDS} s): $*" >&2; }

# The installers of the files the zip holds: this version, the next build number (2.0.0.1, then 2.0.0.2)
# and the next release (2.0.1.0). Windows Installer compares three numbers, so the fourth is the one an
# upgrade gets wrong.
stage=$work/stage
cmake --install "$build" --prefix "$stage" --strip >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
for f in libgcrypt-20.dll libgpg-error-0.dll; do
    [[ -f $stage/$f ]] || fail "cmake --install put no $f beside the programs"
done
IFS=. read -r major minor patch tweak <<<"$version"
next=$major.$minor.$patch.$((${tweak:-0} + 1))
later=$major.$minor.$((patch + 1)).0
versions=("$version")
((upgrades)) && versions+=("$next" "$later")
for v in "${versions[@]}"; do
    cmake -DMSI_FROM="$stage" -DMSI_OUT="$work/progzv-$v.msi" -DMSI_VERSION="$v" -P "$build/WindowsDist.cmake" ||
        fail "no installer for $v"
done
size_kb=$(find "$stage" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int((bytes + 1023) / 1024) }')
# The database is marked with the code page its strings are in, so that Windows Installer reads the
# publisher's letters as written whatever code page the machine has.
[[ $(msiinfo export "$work/progzv-$version.msi" _ForceCodepage | tr -d '\r' | sed -n 3p) == 1250$'\t'_ForceCodepage ]] ||
    fail "the installer's database is not marked as code page 1250"

# A virtual X server for the program's window, and a Wine prefix of our own.
start_xvfb 1024 768
say "a new Wine prefix"
new_prefix

dir="$WINEPREFIX/drive_c/Program Files/progzv"
# msiexec ACTION VERSION: runs msiexec silently on that version's installer; its exit status.
msiexec() { "$wine" msiexec "$1" "Z:$(sed 's|/|\\|g' <<<"$work/progzv-$2.msi")" /qn >"$work/msiexec.log" 2>&1; }
# The uninstall entries named like the product, one line each ({ProductCode}|||name).
entries() { "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | grep -F "|||$product" || true; }
# The Start-menu shortcut, in the programs folder of all users or of the user, wherever Wine puts it.
shortcuts() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/*' -name "$product.lnk" 2>/dev/null; }
# The files under the install folder, relative to it.
installed() { (cd "$dir" 2>/dev/null && find . -mindepth 1 | sort) || true; }

# installed_as VERSION: exactly one uninstall entry, of that version and publisher, and the files of the
# stage in place, byte for byte, with nothing else but FILES the maker added.
installed_as() {
    local v=$1 extra=("${@:2}") list code
    list=$(entries)
    (($(grep -c . <<<"$list") == 1)) || fail "expected one uninstall entry after installing $v, found: ${list:-none}"
    code=$(cut -d'|' -f1 <<<"$list")
    "$wine" reg export "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" "Z:${work//\//\\}\\arp.reg" /y \
        >/dev/null 2>&1 || fail "no uninstall key $code"
    iconv -f UTF-16 -t UTF-8 "$work/arp.reg" | tr -d '\r' >"$work/arp.txt"
    local key value
    for key in "DisplayName=$product" "DisplayVersion=$v" "Publisher=$publisher" \
        'InstallLocation=C:\\Program Files\\progzv\\'; do
        value=$(sed -n "s/^\"${key%%=*}\"=\"\(.*\)\"$/\1/p" "$work/arp.txt")
        [[ $value == "${key#*=}" ]] || fail "the uninstall entry's ${key%%=*} is '$value', not '${key#*=}'"
    done
    # The size the entry shows: the packed files, in kilobytes rounded up.
    value=$(sed -n 's/^"EstimatedSize"=dword:\([0-9a-f]*\)$/\1/p' "$work/arp.txt")
    ((16#${value:-0} == size_kb)) || fail "the uninstall entry's EstimatedSize is ${value:-none} (hex), not $size_kb KB"
    local want
    want=$( (cd "$stage" && find . -mindepth 1; for f in "${extra[@]}"; do echo "./$f"; done) | sort)
    [[ $(installed) == "$want" ]] || fail "the install folder holds
$(installed)
and not
$want"
    local f
    while read -r f; do
        [[ -d $stage/$f ]] || cmp -s "$stage/$f" "$dir/$f" || fail "the installed $f differs from the packed one"
    done < <(cd "$stage" && find . -mindepth 1)
    [[ $(shortcuts | wc -l) == 1 ]] || fail "expected one Start-menu shortcut $product.lnk, found: $(shortcuts)"
}

# window TITLE: the X window of a top-level window with this title, once it shows (60 s at most).
window() {
    local id
    for _ in $(seq 600); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# close WINDOW TITLE: Escape on the main window ends the program; its window goes.
close() {
    local id=$1
    for _ in $(seq 300); do
        [[ $(xdotool getwindowfocus 2>/dev/null) == "$id" ]] && break
        xdotool windowfocus "$id" 2>/dev/null || true
        sleep 0.1
    done
    xdotool key --clearmodifiers Escape
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window $2 did not close after Escape"
}

say "a silent install of $version"
msiexec /i "$version" || fail "msiexec /i exit $?: $(cat "$work/msiexec.log")"
installed_as "$version"
lnk=$(shortcuts)
# The shortcut leads to the installed program and starts it in the install folder (its texts, 8-bit and
# UTF-16).
texts=$( (strings "$lnk"; strings -el "$lnk") | tr '\n' '|')
for want in 'C:\Program Files\progzv\progzv.exe' 'C:\Program Files\progzv\'; do
    [[ "|$texts" == *"|$want|"* ]] || fail "the shortcut does not name $want: $texts"
done
[[ $("$wine" "C:\\Program Files\\progzv\\zvtool.exe" --version 2>&1 | tr -d '\r') == "zvtool $text" ]] ||
    fail "the installed zvtool.exe --version"
# The program through its shortcut, in Slovak; then with the English file of the installed Language\.
"$wine" start /unix "$lnk" >/dev/null 2>&1 || fail "wine start of the shortcut"
main=$(window "Programovanie kotla") || fail "no window titled Programovanie kotla from the shortcut"
close "$main" "Programovanie kotla"
(cd "$dir" && exec "$wine" progzv.exe en) >/dev/null 2>&1 &
pids+=($!)
main=$(window "Boiler programming") || fail "the installed progzv.exe en: no window titled Boiler programming"
close "$main" "Boiler programming"

say "a silent uninstall leaves nothing behind"
msiexec /x "$version" || fail "msiexec /x exit $?: $(cat "$work/msiexec.log")"
[[ -z $(entries) ]] || fail "an uninstall entry is left: $(entries)"
[[ ! -e $dir ]] || fail "the uninstall left $(installed)"
[[ -z $(shortcuts) ]] || fail "the uninstall left the shortcut $(shortcuts)"
if ((!upgrades)); then
    say "all cases passed (upgrades left out)"
    exit 0
fi

say "a deployment adds the maker's files; $next replaces $version and keeps them"
msiexec /i "$version" || fail "msiexec /i exit $?: $(cat "$work/msiexec.log")"
printf '[PROCESOR_00]\r\nMENO=PIC16876\r\n' >"$dir/progzv.Ini"
printf 'trusted key\n' >"$dir/progzv.pub"
cp "$dir/progzv.Ini" "$dir/progzv.pub" "$work/"
msiexec /i "$next" || fail "msiexec /i of $next exit $?: $(cat "$work/msiexec.log")"
installed_as "$next" progzv.Ini progzv.pub
cmp -s "$work/progzv.Ini" "$dir/progzv.Ini" && cmp -s "$work/progzv.pub" "$dir/progzv.pub" ||
    fail "the upgrade changed the maker's files"
msiexec /i "$next" || fail "installing $next again: exit $?: $(cat "$work/msiexec.log")"
installed_as "$next" progzv.Ini progzv.pub
say "$later replaces $next; then $next is refused"
msiexec /i "$later" || fail "msiexec /i of $later exit $?: $(cat "$work/msiexec.log")"
installed_as "$later" progzv.Ini progzv.pub
if msiexec /i "$next"; then fail "the older $next installed over $later"; fi
installed_as "$later" progzv.Ini progzv.pub

say "a silent uninstall keeps the maker's files"
msiexec /x "$later" || fail "msiexec /x exit $?: $(cat "$work/msiexec.log")"
[[ -z $(entries) ]] || fail "an uninstall entry is left: $(entries)"
[[ $(installed) == $'./progzv.Ini\n./progzv.pub' ]] || fail "after the uninstall the folder holds $(installed)"
cmp -s "$work/progzv.Ini" "$dir/progzv.Ini" && cmp -s "$work/progzv.pub" "$dir/progzv.pub" ||
    fail "the uninstall changed the maker's files"
[[ -z $(shortcuts) ]] || fail "the uninstall left the shortcut $(shortcuts)"
say "all cases passed"
