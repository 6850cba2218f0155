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

source "$(dirname "$0")/WineSession.sh" "forms at $dpi dpi" dpi

start_xvfb $((1024 * dpi / 96)) $((768 * dpi / 96)) -dpi "$dpi"
new_prefix
set_dpi "$dpi"
unmanaged_windows
# No COM port: the port chooser probes none of the machine's own.
rm -f "$WINEPREFIX"/dosdevices/com*

ZV_FORMS_DPI=$dpi "$wine" "$exe" "$@"
