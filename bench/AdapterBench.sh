#!/usr/bin/env bash
# The sample upload (zvtool send) against dorvat-sim paced at 115200 baud behind a USB-serial adapter
# whose latency timer holds every reply until its next tick (--adapter-latency), side by side in one
# run: at 16 ms, the FTDI drivers' default, printed as what an untuned adapter costs, and at 1 ms, what
# the low-latency mode gives (target: at least 80 % of the line's ceiling). The simulator checks that
# each upload arrived whole.
#   AdapterBench.sh DORVAT_SIM ZVTOOL SAMPLES_DIR
# Exits non-zero when the target was missed or an upload failed.
set -euo pipefail
sim=$1 zvtool=$2 samples=$3
baud=115200
work=$(mktemp -d)
simpid=
cleanup() {
    [[ -n $simpid ]] && kill "$simpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$samples"/. "$work"/
cd "$work"
"$zvtool" build --config progzv.Ini >/dev/null

# Sets `seconds` and `share` (of the line's ceiling, in percent) for an upload through an adapter whose
# timer runs every MS milliseconds; both 0 when the upload failed or did not arrive whole (the reason goes
# to stderr). The share is zvtool's: the payload frames (all but the two end frames) against the 16
# payload bytes that each 48 bytes of 10 bits on the line can carry.
upload() {  # MS
    rm -f sim.out
    "$sim" --baud "$baud" --adapter-latency "$1" --exit-after-end 2 --check Fw_Zv410k.bin >sim.out 2>&1 &
    simpid=$!
    for ((i = 0; i < 100; ++i)); do
        [[ -s sim.out ]] && break
        sleep 0.1
    done
    local summary frames=
    summary=$("$zvtool" send Fw_Zv410k.bin --port "$(head -n 1 sim.out)" 2>err.txt || true)
    read -r frames seconds < <(sed -n 's/.*sent \([0-9]*\) frames in \([0-9.]*\) s.*/\1 \2/p' <<<"$summary") || true
    # Without both end frames the simulator would wait for more.
    if [[ -z $frames ]]; then kill "$simpid" 2>/dev/null || true; fi
    local simstatus=0
    wait "$simpid" || simstatus=$?
    simpid=
    if [[ -z $frames ]] || ((simstatus != 0)); then
        grep -h 'zvtool:' err.txt >&2 || true
        grep -h 'dorvat-sim:' sim.out | tail -n 1 >&2 || true
        seconds=0 share=0
        return
    fi
    share=$(awk -v f="$frames" -v s="$seconds" -v b="$baud" \
        'BEGIN { printf "%.1f", (s > 0 ? 100 * (f - 2) / s / (b / 480) : 0) }')
}

# NAME WHAT: the figures of the last upload, or that it failed (which fails the benchmark).
figures() {
    if [[ $seconds == 0 ]]; then
        printf '%-58s upload failed (reason above): missed\n' "$1"
    else
        printf '%-58s %6.1f s, %5.1f %% of the line'"'"'s ceiling (%s)\n' "$1" "$seconds" "$share" "$2"
    fi
}

failed=0
upload 16
figures "sample upload at $baud baud, adapter latency timer 16 ms" "what an untuned adapter costs"
[[ $seconds == 0 ]] && failed=1
upload 1
ok=$(awk -v v="$share" 'BEGIN { print (v >= 80) ? "met" : "missed" }')
figures "sample upload at $baud baud, adapter latency timer 1 ms" "target: at least 80 %: $ok"
[[ $ok == met ]] || failed=1
exit "$failed"
