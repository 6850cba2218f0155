#!/usr/bin/env bash
# zvtool.exe under Wine against the native dorvat-sim: a Wine COM port (a dosdevices/comN link in the
# prefix) leads to the simulator's pseudo-terminal, as a cable would lead to the Dorvat.
#
#   SendUnderWine.sh CASE DORVAT_SIM ZVTOOL_EXE SAMPLES_DIR
#     upload     the demo package, built by zvtool.exe itself, arrives whole (the simulator's --check)
#     no-device  a silent line: exit 4
#     refused    a request refused: exit 5
# (A port held by another program is not among them: Wine checks sharing on regular files only and lets
# a second program open a COM port that one already holds.)
#
# WINEPREFIX names the prefix (WINE the loader). Exits 77, skipped, without a native simulator.
set -euo pipefail

case=$1 sim=$2 exe=$3 samples=$4
wine=${WINE:-wine}
if [[ ! -x $sim ]]; then
    echo "no native dorvat-sim at $sim (build the default preset first)"
    exit 77
fi
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"

# Each case has COM ports of its own, so that the cases can run side by side; all are above COM9,
# which only the device namespace (\\.\COMn) reaches.
case $case in
    upload) com=11 ;;
    no-device) com=12 ;;
    refused) com=13 ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -f "$WINEPREFIX/dosdevices/com$com"
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$samples"/. "$work"/
cd "$work"
"$wine" "$exe" build --config progzv.Ini >build.log 2>&1 || { cat build.log; exit 1; }

# start_sim OPTIONS...: the simulator in the background; its pseudo-terminal becomes COM$com.
start_sim() {
    "$sim" "$@" >sim.out 2>sim.err &
    pids+=($!)
    local i
    for ((i = 0; i < 100; ++i)); do
        [[ -s sim.out ]] && break
        sleep 0.1
    done
    local pty
    pty=$(head -n 1 sim.out)
    [[ -c $pty ]] || { echo "dorvat-sim did not start: $(cat sim.err)"; exit 1; }
    mkdir -p "$WINEPREFIX/dosdevices"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
}

# expect CODE TEXT ARGS...: zvtool.exe exits with CODE and says TEXT on stderr.
expect() {
    local code=$1 text=$2 rc=0
    shift 2
    "$wine" "$exe" "$@" >out.txt 2>err.txt || rc=$?
    if ((rc != code)) || ! grep -qF -- "$text" err.txt; then
        echo "zvtool.exe $*: exit $rc, expected $code with \"$text\""
        cat out.txt err.txt
        exit 1
    fi
    echo "zvtool.exe $*: exit $rc: $(grep -F -- "$text" err.txt | head -n 1)"
}

case $case in
    upload)
        start_sim --exit-after-end 2 --check Fw_Zv410k.bin
        "$wine" "$exe" send Fw_Zv410k.bin --port "COM$com" >out.txt 2>err.txt || {
            echo "zvtool.exe send: exit $?"
            cat out.txt err.txt
            exit 1
        }
        cat out.txt
        wait "${pids[0]}" || { echo "dorvat-sim: exit $?"; cat sim.out sim.err; exit 1; }
        pids=()
        grep -q "upload verified" sim.out || { cat sim.out sim.err; exit 1; }
        tail -n 1 sim.out
        ;;
    no-device)
        start_sim --no-reply
        expect 4 "Dorvat neodpoveda!!! (status 0x80)" send Fw_Zv410k.bin --port "COM$com"
        ;;
    refused)
        start_sim --refuse 20
        expect 5 "frame 20 to 0x" send Fw_Zv410k.bin --port "COM$com:115200,n,8,1"
        ;;
esac
