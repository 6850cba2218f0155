#!/usr/bin/env bash
# A 32-bit Wine for the 32-bit Windows build, on a machine whose kernel runs no 32-bit code: Debian's
# wine32:i386 and its i386 libraries unpacked into a folder of their own, run by qemu-i386 (qemu-user
# from bookworm-backports: 7.2 in bookworm runs Wine far too slowly) through binfmt_misc. Installing
# wine32:i386 system-wide would pull a hundred i386 packages, upgrade the amd64 halves of as many, and
# make /usr/bin/wine start the 32-bit loader for every Wine run; this way the 64-bit Wine stays as it is.
#
#   wine32-setup.sh           prepares what is missing (as root) and says what it did; idempotent
#   wine32-setup.sh --ready   exits 0 when everything is in place, without changing anything
#
# The result: $ZV_WINE32_DIR/bin/wine (/opt/progzv-wine32 by default), a Wine loader that runs in a
# win32 prefix (WINEARCH=win32, WINEPREFIX as the caller sets it), and bin/wineserver beside it. The
# 32-bit Wine is served by the machine's 64-bit wineserver, as Debian's own wineserver script chooses
# when both halves are installed.
# Exits 1 with the reason when the emulated route cannot be prepared (no binfmt_misc, say).
set -euo pipefail

dir=${ZV_WINE32_DIR:-/opt/progzv-wine32}
root=$dir/root
loader=$dir/bin/wine
binfmt=/proc/sys/fs/binfmt_misc
qemu_conf=/usr/share/qemu/binfmt.d/qemu-i386.conf
# Bumped when what the unpacked tree needs changes, so that an older tree is made again.
layout=1

say() { echo "run: 32-bit Wine: $*" >&2; }
fail() {
    echo "run: 32-bit Wine: $* The 32-bit Windows programs cannot be tested on this machine." >&2
    exit 1
}

codename() { sed -n 's/^VERSION_CODENAME=//p' /etc/os-release; }
wine_version() { apt-cache policy wine32:i386 2>/dev/null | sed -n 's/^ *Candidate: //p'; }
stamp_text() { echo "wine32 $1 layout $layout"; }
# An unpacked tree of this layout, whatever the wine32 version it holds (it is downloaded once).
unpacked() { [[ -f $root/.progzv-stamp && $(cat "$root/.progzv-stamp") == "wine32 "*" layout $layout" ]]; }
qemu_from_backports() { dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | grep -q '~bpo'; }
# qemu-i386 registered and enabled with the interpreter of qemu-user's own line.
registered() {
    [[ -f $binfmt/qemu-i386 && -f $qemu_conf ]] && head -n 1 "$binfmt/qemu-i386" | grep -qx enabled &&
        grep -qx "interpreter $(cut -d: -f7 "$qemu_conf")" "$binfmt/qemu-i386"
}
# The loader answers through qemu-i386: binfmt_misc, qemu and the unpacked libraries all work.
answers() { QEMU_LD_PREFIX=$root "$root/usr/lib/wine/wine" --version 2>/dev/null | grep -q '^wine-'; }

ready() { [[ -x $loader && -x $dir/bin/wineserver ]] && unpacked && qemu_from_backports && registered && answers; }

if [[ ${1:-} == --ready ]]; then
    ready
    exit
fi
((EUID == 0)) || fail "preparing it needs root (apt-get, mount, $dir)."

# apt: the i386 architecture and bookworm-backports, from the same mirror as the release itself.
sources_changed=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    say "added the i386 architecture to dpkg (for wine32:i386's packages; none is installed)"
    sources_changed=1
fi
release=$(codename)
backports=$release-backports
if ! apt-get indextargets --format '$(RELEASE)' 2>/dev/null | grep -qx "$backports"; then
    mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
        awk -v r="$release" '$1 == r { print $2; exit }')
    [[ -n $mirror ]] || fail "no apt source for $release to take the mirror of $backports from."
    cat >"/etc/apt/sources.list.d/progzv-$backports.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    say "added $backports to apt's sources (/etc/apt/sources.list.d/progzv-$backports.sources)"
    sources_changed=1
fi
if ((sources_changed)) || [[ $(wine_version) == "" || $(wine_version) == "(none)" ]]; then
    apt-get update -qq >/dev/null || fail "apt-get update failed."
fi

# qemu-user 10 from backports; its qemu-i386 is a static program.
if ! qemu_from_backports; then
    out=$(DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -t "$backports" qemu-user 2>&1) ||
        fail "apt-get install -t $backports qemu-user failed: $out"
    say "installed qemu-user $(dpkg-query -W -f='${Version}' qemu-user) from $backports"
fi
[[ -f $qemu_conf ]] || fail "qemu-user has no $qemu_conf."

# binfmt_misc: the kernel hands every i386 program to qemu-i386. Neither the mount nor the registration
# outlives a restart.
if ! mountpoint -q "$binfmt"; then
    if ! out=$(mount -t binfmt_misc binfmt_misc "$binfmt" 2>&1); then
        fail "binfmt_misc cannot be mounted on $binfmt (${out%%$'\n'*}), so the kernel cannot hand i386 programs to qemu-i386."
    fi
    say "mounted binfmt_misc on $binfmt"
fi
[[ -w $binfmt/register ]] || fail "$binfmt/register cannot be written."
if ! registered; then
    [[ -f $binfmt/qemu-i386 ]] && echo -1 >"$binfmt/qemu-i386"
    # Debian's own line (flags F: qemu-i386 is opened now, so it is found from any mount namespace).
    cat "$qemu_conf" >"$binfmt/register" 2>/dev/null || fail "binfmt_misc refused the registration $(cat "$qemu_conf")."
    registered || fail "binfmt_misc registered qemu-i386 but does not show it enabled."
    say "registered qemu-i386 for i386 programs with binfmt_misc ($(sed -n 's/^flags: //p' "$binfmt/qemu-i386"))"
fi

# wine32:i386 and its i386 dependencies, downloaded once and unpacked. The dependencies are what apt
# would install on a machine that has nothing yet (an empty dpkg status), so the list does not depend on
# what this one holds; packages of other architectures that it names are the host's own.
if ! unpacked; then
    version=$(wine_version)
    [[ -n $version && $version != "(none)" ]] || fail "apt knows no wine32:i386."
    [[ -f /usr/i686-w64-mingw32/lib/zlib1.dll ]] ||
        fail "no /usr/i686-w64-mingw32/lib/zlib1.dll (libz-mingw-w64), which Wine's zlib1.dll is made of."
    debs=$dir/debs/$version
    mkdir -p "$debs"
    # apt fetches as its own user _apt, who must be able to write there.
    chown _apt "$debs" 2>/dev/null || true
    empty=$(mktemp)
    list=$(apt-get -s -o Dir::State::status="$empty" install --no-install-recommends "wine32:i386=$version" 2>&1 |
        awk '$1 == "Inst" && $2 ~ /:i386$/ { v = $3; gsub(/[()]/, "", v); print $2 "=" v }')
    rm -f "$empty"
    [[ -n $list ]] || fail "apt found no packages for wine32:i386 $version."
    count=$(wc -l <<<"$list")
    # deb PACKAGE:i386=VERSION: where apt-get download puts it (an epoch's colon written as %3a).
    deb() {
        local name=${1%%:*} v=${1#*=}
        echo "$debs/${name}_${v//:/%3a}_i386.deb"
    }
    missing=()
    while read -r p; do
        [[ -f $(deb "$p") ]] || missing+=("$p")
    done <<<"$list"
    if ((${#missing[@]})); then
        (cd "$debs" && apt-get download -qq "${missing[@]}" >/dev/null) ||
            fail "apt-get download of wine32:i386's packages failed."
        say "downloaded ${#missing[@]} of the $count i386 packages of wine32 $version into $debs"
    fi
    rm -rf "$root.new"
    mkdir -p "$root.new"
    while read -r p; do
        dpkg -x "$(deb "$p")" "$root.new" || fail "dpkg -x $(deb "$p") failed."
    done <<<"$list"
    # Fix-ups that a system-wide install makes by its layout and its maintainer scripts:
    # - /lib is /usr/lib on this system (merged /usr), but the i386 packages put part of their libraries
    #   into lib/: merged here too, so that the libraries are found under both paths (FreeType among them,
    #   without which Wine warns before every output);
    if [[ -d $root.new/lib && ! -L $root.new/lib ]]; then
        cp -a "$root.new/lib/." "$root.new/usr/lib/"
        rm -rf "$root.new/lib"
        ln -s usr/lib "$root.new/lib"
    fi
    # - Wine's zlib1.dll is mingw-w64's marked as a Wine builtin, as libwine's postinst makes it.
    in=/usr/i686-w64-mingw32/lib/zlib1.dll
    out=$root.new/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
    {
        head -c 64 "$in"
        printf 'Wine builtin DLL'
        head -c 16 /dev/zero
        tail -c +97 "$in"
    } >"$out"
    stamp_text "$version" >"$root.new/.progzv-stamp"
    rm -rf "$root"
    mv "$root.new" "$root"
    say "unpacked wine32 $version ($count i386 packages with its dependencies) into $root"
fi

# The loader for the build: a win32 prefix, the libraries from the unpacked tree, the machine's 64-bit
# wineserver; and bin/wineserver beside it for the callers that stop or wait for the server.
server=/usr/lib/wine/wineserver64
[[ -x $server ]] || fail "no $server (Debian's wine64, ./run setup)."
mkdir -p "$dir/bin"
# write NAME TEXT: the script $dir/bin/NAME, unless it holds TEXT already.
write() {
    local file=$dir/bin/$1 text="#!/bin/sh
# The 32-bit Wine of tests/wine/wine32-setup.sh; qemu-i386 runs it, its libraries in $root.
$2"
    [[ -x $file && $(cat "$file") == "$text" ]] && return 0
    printf '%s\n' "$text" >"$file"
    chmod 755 "$file"
    say "wrote $file"
}
write wine "export QEMU_LD_PREFIX='$root' WINEARCH=win32 WINESERVER='$server'
exec '$root/usr/lib/wine/wine' \"\$@\""
write wineserver "exec '$server' \"\$@\""
answers || fail "$root/usr/lib/wine/wine --version gives no answer through qemu-i386."
