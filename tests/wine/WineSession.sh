# What the Wine-driven tests share, sourced after `set -euo pipefail` with `wine` naming the loader:
# a work folder of their own, which goes on exit with every process started into `pids` and the
# prefix's wineserver; a virtual X server; a fresh Wine prefix in the work folder.
#
#   source WineSession.sh WHAT NAME    WHAT names the test in its failure lines, NAME its work folder

wine_session_what=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/progzv-$2.XXXXXX")
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    WINEPREFIX=$work/prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT
fail() { echo "$wine_session_what: FAILED: $*" >&2; exit 1; }

# start_xvfb WIDTH HEIGHT [XVFB_OPTION...]: a virtual X server of our own, DISPLAY leading to it.
start_xvfb() {
    local screen=$1x$2x24
    shift 2
    Xvfb -displayfd 5 -screen 0 "$screen" "$@" -nolisten tcp 5>"$work/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
    [[ -s $work/display ]] || fail "Xvfb did not start"
    export DISPLAY=:$(head -n 1 "$work/display")
}

# new_prefix: a Wine prefix of our own, quiet, without the .NET and HTML runtimes a new prefix offers to
# install.
new_prefix() {
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot"
}

# set_dpi DPI: the display's DPI as Wine 8 reads it first: HKCU\Control Panel\Desktop, LogPixels (and,
# where that is not set, winecfg's in HKCC\Software\Fonts).
set_dpi() {
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
        fail "the DPI cannot be set"
}

# unmanaged_windows: windows left to no window manager: there is none, and Wine would wait 2 s for one
# whenever a dialog closes.
unmanaged_windows() {
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
        fail "the windows cannot be left unmanaged"
}
