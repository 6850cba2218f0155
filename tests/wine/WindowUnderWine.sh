#!/usr/bin/env bash
# The Win32 face's window test (win32_window_tests.exe) under Wine, in a prefix of its own on a virtual X
# server, with COM5 leading to the native dorvat-sim's pseudo-terminal (ZV_SIM_PORT) and COM6 to one whose
# replies come late behind an FTDI adapter's long latency timer (ZV_LATE_PORT); no other COM port.
#
#   WindowUnderWine.sh DORVAT_SIM TEST_EXE [GTEST_OPTION...]
#
# Exits 77, skipped, without Xvfb or a native simulator. WINE names the loader.
set -euo pipefail

sim=$1
exe=$(realpath "$2")
shift 2
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
command -v Xvfb >/dev/null || { echo "Xvfb not found (./run setup)"; exit 77; }
[[ -x $sim ]] || { echo "no native dorvat-sim at $sim (build the default preset first)"; exit 77; }

source "$(dirname "$0")/WineSession.sh" "window under Wine" window

start_xvfb 1024 768
new_prefix
unmanaged_windows

# start_sim_at N OPTION...: a simulator, its pseudo-terminal named on its first line, which COMN leads to.
rm -f "$WINEPREFIX"/dosdevices/com*
start_sim_at() {
    local n=$1
    shift
    "$sim" "$@" >"$work/sim$n.out" 2>"$work/sim$n.err" &
    pids+=($!)
    for _ in $(seq 200); do [[ -s $work/sim$n.out ]] && break; sleep 0.1; done
    local pty
    pty=$(head -n 1 "$work/sim$n.out")
    [[ -c $pty ]] || fail "dorvat-sim did not start: $(cat "$work/sim$n.err")"
    ln -s "$pty" "$WINEPREFIX/dosdevices/com$n"
}
# COM5: a Dorvat. COM6: an FTDI adapter whose latency timer of 64 ms holds every reply past the 40 ms
# within which it must begin (the simulator's 100 ms delay stands in for the timer); no other COM port.
start_sim_at 5
start_sim_at 6 --delay 100
ftdi='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A50285BIA\0000'
reg() { "$wine" reg add "$@" /f >/dev/null 2>&1 || fail "wine reg add $*"; }
reg "$ftdi" /v Service /t REG_SZ /d FTSER2K
reg "$ftdi\Device Parameters" /v PortName /t REG_SZ /d COM6
reg "$ftdi\Device Parameters" /v LatencyTimer /t REG_DWORD /d 64

ZV_SIM_PORT=COM5 ZV_LATE_PORT=COM6 "$wine" "$exe" "$@"
