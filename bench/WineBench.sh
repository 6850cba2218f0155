#!/usr/bin/env bash
# zvtool.exe under Wine, through a Wine COM port linked to dorvat-sim's pseudo-terminal:
# - frames per second of an upload against the unpaced simulator, beside the plainest Win32 24-byte
#   ping-pong (ping-pong-win32.exe) through the same port in the same run (target: at least 80 %);
# - an upload against the simulator paced at 115200 baud, as a share of the line's ceiling (target: 95 %);
# - how long a reply takes from its last byte leaving the simulator to zvtool.exe's link having it
#   (median and 90th percentile over 200 replies, no target): the simulator's report says when each
#   reply left, zvtool's trace (-v) when the link had it, both by the system's clock. The simulator
#   answers 20 ms after each request, as a real Dorvat does, so that every reply finds the link waiting
#   in its read. A check on a real Windows machine compares its figure with this one; the link's wait
#   for a reply's first byte (40 ms) is left as it is.
#   WineBench.sh DORVAT_SIM ZVTOOL_EXE PING_PONG_EXE SAMPLES_DIR
# The x86 zvtool.exe under the 32-bit Wine that qemu-i386 emulates (WINE names its loader): the paced
# upload's share of the line alone, printed without a target, since an emulator's figure says nothing
# about a real 32-bit Windows:
#   WineBench.sh --emulated-x86 DORVAT_SIM ZVTOOL_EXE SAMPLES_DIR
# WINEPREFIX names the prefix. Exits non-zero when a target was missed or an upload failed.
set -euo pipefail
emulated=0
if [[ ${1:-} == --emulated-x86 ]]; then
    emulated=1
    shift
    sim=$1 exe=$2 samples=$3
else
    sim=$1 exe=$2 pingpong=$3 samples=$4
fi
wine=${WINE:-wine}
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
com=20
work=$(mktemp -d)
simpid=
cleanup() {
    [[ -n $simpid ]] && kill "$simpid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com$com"
    rm -rf "$work"
}
trap cleanup EXIT
# The Wine server starts here, its output discarded: a pseudo-terminal that a Wine COM port held can
# become its controlling terminal, and the hang-up when a simulator ends makes it print its tables.
"$wine" wineboot >/dev/null 2>&1 || true
cp -r "$samples"/. "$work"/
cd "$work"
"$wine" "$exe" build --config progzv.Ini >/dev/null

start_sim() {
    [[ -n $simpid ]] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    rm -f sim.out
    "$sim" "$@" >sim.out 2>&1 &
    simpid=$!
    for ((i = 0; i < 100; ++i)); do
        [[ -s sim.out ]] && break
        sleep 0.1
    done
    mkdir -p "$WINEPREFIX/dosdevices"
    ln -sfn "$(head -n 1 sim.out)" "$WINEPREFIX/dosdevices/com$com"
}

# The frames and the milliseconds of zvtool's "end" line under --json: the whole milliseconds, so that
# the verdicts are not drawn from the rounded seconds and percentage of the text summary.
# Prints zvtool's error and "0 1" when the upload failed.
send() {
    local out end frames ms
    out=$("$wine" "$exe" send Fw_Zv410k.bin --port "COM$com" --json 2>err.txt | tr -d '\r' || true)
    end=$(grep '"event": *"end"' <<<"$out" || true)
    frames=$(sed -n 's/.*"frames": *\([0-9][0-9]*\).*/\1/p' <<<"$end")
    ms=$(sed -n 's/.*"milliseconds": *\([0-9][0-9]*\).*/\1/p' <<<"$end")
    if [[ -z $frames || -z $ms || $ms == 0 ]]; then
        grep '"event": *"error"' <<<"$out" >&2 || grep zvtool: err.txt >&2 || true
        echo "0 1"
        return
    fi
    echo "$frames $ms"
}

# The share of the line's ceiling that FRAMES frames in MS milliseconds make at BAUD: each frame but the
# two end frames carries 16 bytes, and each costs 48 bytes of 10 bits on the line.
line_share() {  # FRAMES MS BAUD
    awk -v f="$1" -v ms="$2" -v b="$3" \
        'BEGIN { printf "%.2f", (f > 2 ? 100 * (f - 2) * 16 / (ms / 1000) / (b * 16 / 480) : 0) }'
}

verdict() {  # NAME VALUE TARGET UNIT
    local ok
    ok=$(awk -v v="$2" -v t="$3" 'BEGIN { print (v >= t) ? "met" : "missed" }')
    printf '%-52s %8.2f %s (target: at least %s): %s\n' "$1" "$2" "$4" "$3" "$ok"
    [[ $ok == met ]]
}

failed=0
if ((emulated)); then
    start_sim --baud 115200
    read -r frames ms < <(send)
    line=$(line_share "$frames" "$ms" 115200)
    if [[ $frames == 0 ]]; then
        printf '%-52s measurement failed (reason above)\n' "zvtool.exe x86, emulated, at 115200 baud"
        exit 1
    fi
    printf '%-52s %8.2f %% (no target: an emulator says nothing of a real 32-bit Windows)\n' \
        "zvtool.exe x86 under qemu-i386 at 115200 baud, share of the line's ceiling" "$line"
    exit 0
fi
start_sim
baseline=$("$wine" "$pingpong" "COM$com" 2000 | tr -d '\r' | sed -n 's/.*: \([0-9.]*\) frames\/s/\1/p')
read -r frames ms < <(send)
rate=$(awk -v f="$frames" -v ms="$ms" 'BEGIN { printf "%.2f", 1000 * f / ms }')
baseline=${baseline:-0}
printf '%-52s %8.1f frames/s\n' "Win32 24-byte ping-pong, unpaced simulator" "$baseline"
printf '%-52s %8.1f frames/s (%d frames)\n' "zvtool.exe send, unpaced simulator" "$rate" "$frames"
share=$(awk -v r="$rate" -v b="$baseline" 'BEGIN { printf "%.1f", (b > 0 ? 100 * r / b : 0) }')
verdict "zvtool.exe against the ping-pong" "$share" 80 "%" || failed=1

start_sim --baud 115200
read -r frames ms < <(send)
line=$(line_share "$frames" "$ms" 115200)
verdict "zvtool.exe at 115200 baud, share of the line's ceiling" "$line" 95 "%" || failed=1

# Reply latency: the k-th reply line of the trace answers the k-th request the simulator replied to. The
# simulator hangs up after 200 frames, which ends the upload there.
start_sim --delay 20 --hang-up 200 --report sim.json
"$wine" "$exe" send Fw_Zv410k.bin --port "COM$com" -v >/dev/null 2>trace.txt || true
wait "$simpid" 2>/dev/null || true
simpid=
tr -d '\r' <trace.txt >trace.lf
began=$(sed -n 's/^0\.000000 began \(.* UTC\)$/\1/p' trace.lf | head -n 1)
latencies=
if [[ -n $began ]] && [[ -s sim.json ]]; then
    began_us=$(date -u -d "$began" +%s%6N)
    latencies=$(awk -v base="$began_us" '
        FNR == NR { if (match($0, /"repliedAtUs": [0-9]+/)) left[++n] = substr($0, RSTART + 15, RLENGTH - 15); next }
        $3 == "<" { had = base + $1 * 1e6; if (++k <= n) printf "%.3f\n", (had - left[k]) / 1000 }
    ' sim.json trace.lf | sort -n)
fi
if [[ -z $latencies ]]; then
    grep -h 'zvtool:' trace.lf >&2 || true
    printf '%-52s measurement failed (reason above)\n' "zvtool.exe's link, reply's last byte to the link"
    failed=1
else
    awk '{ v[NR] = $1 } END {
        m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.9 + 0.999999)]
        printf "%-52s %8.2f ms median, %.2f ms 90th percentile (%d replies; no target)\n",
            "zvtool.exe'"'"'s link, reply'"'"'s last byte to the link", m, p, NR }' <<<"$latencies"
fi
exit "$failed"
