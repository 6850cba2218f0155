#!/usr/bin/env bash
# The Win32 forms' test (win32_form_tests.exe) under Wine with the display set to DPI dots per inch, in a
# Wine prefix of its own and on a virtual X server whose screen is the 1024 x 768 one at that DPI (a
# screen of the same size in inches, its pixels denser).
#
#   FormsAtDpi.sh DPI TEST_EXE [GTEST_OPTION...]
#
# Wine 8 reads the DPI from HKCU\Control Panel\Desktop, value LogPixels (a REG_DWORD), and else from
# HKCC\Software\Fonts, LogPixels, which winecfg writes; the first wins where both are set. WINE names the
# loader.
set -euo pipefail

dpi=$1
exe=$(realpath "$2")
shift 2
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
command -v Xvfb >/dev/null || { echo "Xvfb not found (./run setup)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/progzv-dpi.XXXXXX")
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
fail() { echo "forms at $dpi dpi: FAILED: $*" >&2; exit 1; }

Xvfb -displayfd 5 -screen 0 $((1024 * dpi / 96))x$((768 * dpi / 96))x24 -dpi "$dpi" -nolisten tcp \
    5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
    fail "the DPI cannot be set"
# Windows left to no window manager: there is none, and Wine would wait 2 s for one whenever a dialog
# closes.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
    fail "the windows cannot be left unmanaged"
# No COM port: the port chooser probes none of the machine's own.
rm -f "$WINEPREFIX"/dosdevices/com*

ZV_FORMS_DPI=$dpi "$wine" "$exe" "$@"
