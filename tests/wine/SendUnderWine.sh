#!/usr/bin/env bash
# zvtool.exe under Wine against the native dorvat-sim: a Wine COM port (a dosdevices/comN link in the
# prefix) leads to the simulator's pseudo-terminal, as a cable would lead to the Dorvat.
#
#   SendUnderWine.sh CASE DORVAT_SIM ZVTOOL_EXE SAMPLES_DIR
#     upload     the demo package, built by zvtool.exe itself, arrives whole (the simulator's --check)
#     no-device  a silent line: exit 4
#     refused    a request refused, and the line hanging up in the middle (a cable pulled out): exit 5
#     latency    COM7 is an FTDI adapter's port with a latency timer of 16 ms in the registry, COM8 the port
#                of another driver: ports shows the timer for COM7 alone, send warns once, port-latency
#                shows and sets it, and a reply that begins too late (also one whose checksum byte is 0) is
#                named so and blamed on a 64 ms timer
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

# Each case has COM ports of its own, so that the cases can run side by side; most are above COM9,
# which only the device namespace (\\.\COMn) reaches.
case $case in
    upload) com=11 ;;
    no-device) com=12 ;;
    refused) com=13 ;;
    latency) com=7 ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

work=$(mktemp -d)
pids=()
links=()
keys=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${links[@]}"; do rm -f "$p"; done
    for p in "${keys[@]}"; do "$wine" reg delete "$p" /f >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$samples"/. "$work"/
cd "$work"
"$wine" "$exe" build --config progzv.Ini >build.log 2>&1 || { cat build.log; exit 1; }

# start_sim_at N OPTIONS...: the simulator in the background, its output in simN.out; its
# pseudo-terminal becomes COMN.
start_sim_at() {
    local n=$1
    shift
    rm -f "sim$n.out"
    "$sim" "$@" >"sim$n.out" 2>"sim$n.err" &
    pids+=($!)
    local i
    for ((i = 0; i < 100; ++i)); do
        [[ -s sim$n.out ]] && break
        sleep 0.1
    done
    local pty
    pty=$(head -n 1 "sim$n.out")
    [[ -c $pty ]] || { echo "dorvat-sim did not start: $(cat "sim$n.err")"; exit 1; }
    mkdir -p "$WINEPREFIX/dosdevices"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$n"
    links+=("$WINEPREFIX/dosdevices/com$n")
}
# start_sim OPTIONS...: the same for COM$com.
start_sim() {
    start_sim_at "$com" "$@"
}

# expect_in FILE CODE TEXT ARGS...: zvtool.exe exits with CODE and says TEXT in FILE (out.txt: stdout,
# err.txt: stderr).
expect_in() {
    local file=$1 code=$2 text=$3 rc=0
    shift 3
    "$wine" "$exe" "$@" >out.txt 2>err.txt || rc=$?
    if ((rc != code)) || ! grep -qF -- "$text" "$file"; then
        echo "zvtool.exe $*: exit $rc, expected $code with \"$text\" in $file"
        cat out.txt err.txt
        exit 1
    fi
    echo "zvtool.exe $*: exit $rc: $(grep -F -- "$text" "$file" | head -n 1)"
}
# expect_out CODE TEXT ARGS...: on stdout.
expect_out() { expect_in out.txt "$@"; }
# expect CODE TEXT ARGS...: on stderr.
expect() { expect_in err.txt "$@"; }

# line_of PORT FILE: the line of `ports` that lists PORT, without the line break Windows ends it with.
line_of() {
    tr -d '\r' <"$2" | grep -E "^$1( |$)" || { echo "$1 is not listed:"; cat "$2"; exit 1; }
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
        wait "${pids[0]}" || { echo "dorvat-sim: exit $?"; cat "sim$com.out" "sim$com.err"; exit 1; }
        pids=()
        grep -q "upload verified" "sim$com.out" || { cat "sim$com.out" "sim$com.err"; exit 1; }
        tail -n 1 "sim$com.out"
        ;;
    no-device)
        start_sim --no-reply
        expect 4 "Dorvat neodpoveda!!!: no reply within 0.5 s (status 0x80)" send Fw_Zv410k.bin --port "COM$com"
        ;;
    refused)
        start_sim --refuse 20
        expect 5 "frame 20 to 0x" send Fw_Zv410k.bin --port "COM$com:115200,n,8,1"
        grep -qE "frame 20 to 0x[0-9A-F]{5} \(slot [0-9]+\) refused with status 0x03" err.txt || { cat err.txt; exit 1; }
        # The simulator closes its side after frame 3, as a pulled cable ends the line.
        start_sim --hang-up 3
        expect 5 ": the line failed: the port hung up or its adapter was pulled out (status 0x80)" \
            send Fw_Zv410k.bin --port "COM$com"
        grep -qF "frame 4 to 0x" err.txt || { cat err.txt; exit 1; }
        ;;
    latency)
        # The keys FTDI's driver and the USB serial driver make for their ports, with what the listing
        # reads of them.
        enum='HKLM\SYSTEM\CurrentControlSet\Enum'
        ftdi="$enum\FTDIBUS\VID_0403+PID_6001+A50285BIA"
        usb="$enum\USB\VID_2341&PID_0043"
        keys+=("$ftdi" "$usb")
        cleanup_keys() { local k; for k in "${keys[@]}"; do "$wine" reg delete "$k" /f >/dev/null 2>&1 || true; done; }
        cleanup_keys
        reg() { "$wine" reg "$@" >reg.log 2>&1 || { echo "wine reg $*:"; cat reg.log; exit 1; }; }
        reg add "$ftdi\0000" /v Service /t REG_SZ /d FTSER2K /f
        reg add "$ftdi\0000\Device Parameters" /v PortName /t REG_SZ /d COM7 /f
        reg add "$ftdi\0000\Device Parameters" /v LatencyTimer /t REG_DWORD /d 16 /f
        reg add "$usb\85736323838351F0A1C1" /v Service /t REG_SZ /d usbser /f
        reg add "$usb\85736323838351F0A1C1\Device Parameters" /v PortName /t REG_SZ /d COM8 /f
        # Each Dorvat refuses the first write request: the warnings come before any frame, and two whole
        # uploads at once would expose the test to two busy pseudo-terminals, which now and then stall
        # for 100 ms in the kernel, past the 40 ms within which a reply must begin.
        start_sim_at 7 --refuse 2:0x07
        start_sim_at 8 --refuse 2:0x07

        "$wine" "$exe" ports >ports.txt 2>ports.err || { echo "ports: exit $?"; cat ports.txt ports.err; exit 1; }
        com7=$(line_of COM7 ports.txt)
        com8=$(line_of COM8 ports.txt)
        echo "ports: $com7"
        echo "ports: $com8"
        for text in "driver FTSER2K" "USB 0403:6001" "serial A50285BI" "latency timer 16 ms"; do
            [[ $com7 == *"$text"* ]] || { echo "COM7 lacks \"$text\""; exit 1; }
        done
        for text in "driver usbser" "USB 2341:0043" "serial 85736323838351F0A1C1"; do
            [[ $com8 == *"$text"* ]] || { echo "COM8 lacks \"$text\""; exit 1; }
        done
        [[ $com8 != *latency* ]] || { echo "COM8 shows a latency timer"; exit 1; }
        "$wine" "$exe" ports --json >ports.json 2>ports.err || { echo "ports --json: exit $?"; cat ports.json ports.err; exit 1; }
        grep -qF '"device":"COM7","byId":"","description":"","driver":"FTSER2K","usbId":"0403:6001","serialNumber":"A50285BI","latencyTimerMs":16,' ports.json ||
            { echo "ports --json:"; cat ports.json; exit 1; }
        grep -qF '"device":"COM8","byId":"","description":"","driver":"usbser","usbId":"2341:0043","serialNumber":"85736323838351F0A1C1","openable"' ports.json ||
            { echo "ports --json:"; cat ports.json; exit 1; }

        expect 1 "COM8: the system keeps no latency timer for this port (only FTDI's driver keeps one)" port-latency COM8
        expect 1 "COM8: the system keeps no latency timer for this port (only FTDI's driver keeps one); there is nothing to set" \
            port-latency COM8 1

        # Both ports at once: the warning comes once, for COM7 alone.
        rc=0
        "$wine" "$exe" send Fw_Zv410k.bin --port COM7 --port COM8 >out.txt 2>err.txt || rc=$?
        if ((rc != 5)) || [[ $(grep -c "refused with status 0x07" err.txt) != 2 ]]; then
            echo "zvtool.exe send: exit $rc, expected 5 with both ports refused at frame 2"
            cat out.txt err.txt
            exit 1
        fi
        warning="zvtool: COM7: the USB adapter holds each reply up to its latency timer of 16 ms, so this upload takes about"
        if [[ $(grep -cF -- "$warning" err.txt) != 1 ]] || grep -q "COM8: the USB adapter" err.txt; then
            echo "send: expected one warning, for COM7:"
            cat err.txt
            exit 1
        fi
        grep -F -- "$warning" err.txt
        grep -qF 'as an administrator, then unplug the adapter and plug it in again' err.txt || { cat err.txt; exit 1; }

        expect_out 0 "COM7: latency timer 16 ms (HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A50285BIA\0000\Device Parameters)" \
            port-latency COM7
        expect_out 0 "COM7: latency timer set to 1 ms (was 16 ms)" port-latency COM7 1
        grep -qF "Unplug the adapter and plug it in again" out.txt || { cat out.txt; exit 1; }
        "$wine" reg query "$ftdi\0000\Device Parameters" /v LatencyTimer >reg.txt 2>&1
        grep -qE 'LatencyTimer +REG_DWORD +0x1\b' reg.txt || { echo "the registry holds:"; cat reg.txt; exit 1; }

        # A timer longer than the 40 ms within which a reply must begin: the search for the reply's first
        # byte gives up, and the bytes read after it fail their sum (the simulator's 100 ms delay stands in
        # for the timer).
        expect_out 0 "COM7: latency timer set to 64 ms (was 1 ms)" port-latency COM7 64
        start_sim_at 7 --delay 100
        late="the reply began later than the 40 ms within which it must begin (status 0x98)"
        cause="; likely cause: the USB adapter holds each reply up to its latency timer of 64 ms, longer than the 40 ms within which a reply must begin"
        expect 4 "Dorvat neodpoveda!!!: $late$cause" send Fw_Zv410k.bin --port COM7
        # A reply that begins late is late even when its checksum byte is 0, so that, read one byte late,
        # it sums to 0 with the device address 1 where the status belongs: never a refusal with status
        # 0x01. For the presence end frame and for the first write request (its address is the sample's).
        start_sim_at 7 --late-reply 1:250 --reply-checksum 0
        expect 4 "Dorvat neodpoveda!!!: $late$cause" send Fw_Zv410k.bin --port COM7
        start_sim_at 7 --late-reply 2:250 --reply-checksum 0
        expect 5 ": $late$cause" send Fw_Zv410k.bin --port COM7
        grep -qF "frame 2 to 0x" err.txt || { cat err.txt; exit 1; }
        ;;
esac
