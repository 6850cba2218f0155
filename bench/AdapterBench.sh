#!/usr/bin/env bash
# The sample upload (zvtool send) against dorvat-sim paced at 115200 baud behind a USB-serial adapter
# whose latency timer holds every reply until its next tick (--adapter-latency), side by side in one
# run: at 16 ms, the FTDI drivers' default, repeated (ZV_ADAPTER_UPLOADS times, 4 unless set) with the
# count of late replies (target: none; in that model a reply begins within 4.17 + 16 ms of its request,
# well inside the link's 40 ms) and what an untuned adapter costs; and at 1 ms, what the low-latency mode
# gives (target: at least 80 % of the line's ceiling). The simulator checks that each upload arrived
# whole, and serves at real-time priority where the system allows it, as the device and adapter it plays
# never wait for a processor. A late reply is taken apart with zvtool's -v trace beside the simulator's
# report: the request's way to the simulator, the simulator's hold, the reply's way to zvtool.
#   AdapterBench.sh DORVAT_SIM ZVTOOL SAMPLES_DIR
# Exits non-zero when the target was missed, a reply came late or an upload failed.
set -euo pipefail
sim=$1 zvtool=$2 samples=$3
baud=115200
uploads=${ZV_ADAPTER_UPLOADS:-4}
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

# Milliseconds from each request to its reply's way, one line per exchange of the last upload: the frame,
# request written to the simulator having it, the simulator's hold, its reply leaving to zvtool having it.
# Times of zvtool's trace count from its first line, the simulator's report is by the system's clock.
exchanges() {  # TRACE REPORT
    local began began_us
    began=$(sed -n 's/^0\.000000 began \(.* UTC\)$/\1/p' "$1" | head -n 1)
    [[ -n $began ]] || return 0
    began_us=$(date -u -d "$began" +%s%6N)
    awk -v base="$began_us" '
        FNR == NR {
            if (match($0, /"number": [0-9]+/)) k = substr($0, RSTART + 10, RLENGTH - 10) + 0; else next
            if (match($0, /"receivedAtUs": [0-9]+/)) got[k] = substr($0, RSTART + 16, RLENGTH - 16)
            if (match($0, /"repliedAtUs": [0-9]+/)) left[k] = substr($0, RSTART + 15, RLENGTH - 15)
            next
        }
        $3 == ">" { wrote[++n] = base + $1 * 1e6 }
        $3 == "<" { had[n] = base + $1 * 1e6 }
        END {
            for (k = 1; k <= n; ++k) {
                if (!(k in got) || !(k in left) || !(k in had)) continue
                printf "%d %.2f %.2f %.2f %.2f\n", k, (had[k] - wrote[k]) / 1000, (got[k] - wrote[k]) / 1000,
                    (left[k] - got[k]) / 1000, (had[k] - left[k]) / 1000
            }
        }' "$2" "$1"
}

# One upload through an adapter whose timer runs every MS milliseconds. Sets `seconds` and `share` (of the
# line's ceiling, in percent; both 0 when the upload failed or did not arrive whole, the reason on stderr)
# and `late` (1 when it ended on a late reply); its exchanges are added to exchanges-MS.txt.
# The share is zvtool's: the payload frames (all but the two end frames) against the 16 payload bytes that
# each 48 bytes of 10 bits on the line can carry.
upload() {  # MS
    rm -f sim.out sim.json trace.txt
    "$sim" --realtime --baud "$baud" --adapter-latency "$1" --exit-after-end 2 --report sim.json \
        --check Fw_Zv410k.bin >sim.out 2>sim.err &
    simpid=$!
    for ((i = 0; i < 100; ++i)); do
        [[ -s sim.out ]] && break
        sleep 0.1
    done
    local summary frames= failure
    summary=$("$zvtool" send Fw_Zv410k.bin --port "$(head -n 1 sim.out)" -v 2>trace.txt || true)
    read -r frames seconds < <(sed -n 's/.*sent \([0-9]*\) frames in \([0-9.]*\) s.*/\1 \2/p' <<<"$summary") || true
    # Without both end frames the simulator would wait for more.
    if [[ -z $frames ]]; then kill "$simpid" 2>/dev/null || true; fi
    local simstatus=0
    wait "$simpid" || simstatus=$?
    simpid=
    failure=$(grep -h '^zvtool:' trace.txt || true)
    late=0
    [[ $failure == *"the reply began later than"* ]] && late=1
    exchanges trace.txt sim.json >>"exchanges-$1.txt"
    if ((late)); then
        exchanges trace.txt sim.json | tail -n 1 | awk '{
            printf "  late reply to frame %d: %.1f ms to the simulator, %.1f ms held in it (the model holds a reply at " \
                "most 20.2 ms), %.1f ms to zvtool having read it away (the last 20 ms of silence included)\n",
                $1, $3, $4, $5 }' >&2
    fi
    if [[ -z $frames ]] || ((simstatus != 0)); then
        [[ -n $failure ]] && echo "$failure" >&2
        grep -h 'dorvat-sim:' sim.out sim.err | tail -n 1 >&2 || true
        seconds=0 share=0
        return
    fi
    share=$(awk -v f="$frames" -v s="$seconds" -v b="$baud" \
        'BEGIN { printf "%.1f", (s > 0 ? 100 * (f - 2) / s / (b / 480) : 0) }')
}

failed=0
# The median, the 99th percentile and the longest of a column of numbers.
spread() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR) printf "median %.1f ms, 99 %% within %.1f ms, longest %.1f ms", v[int((NR + 1) / 2)],
            v[int(NR * 0.99 + 0.999999)], v[NR] }'
}

lates=0 whole=0 seconds16=0 share16=0
rm -f exchanges-16.txt
for ((u = 1; u <= uploads; ++u)); do
    upload 16
    lates=$((lates + late))
    if [[ $seconds != 0 ]]; then
        whole=$((whole + 1))
        seconds16=$(awk -v a="$seconds16" -v b="$seconds" 'BEGIN { print a + b }')
        share16=$(awk -v a="$share16" -v b="$share" 'BEGIN { print a + b }')
    elif ((!late)); then
        failed=1
    fi
done
grep -h 'dorvat-sim: --realtime' sim.err >&2 || true
name="sample upload at $baud baud, adapter latency timer 16 ms"
if ((whole > 0)); then
    printf '%-58s %6.1f s, %5.1f %% of the line'"'"'s ceiling (what an untuned adapter costs)\n' "$name" \
        "$(awk -v s="$seconds16" -v n="$whole" 'BEGIN { print s / n }')" \
        "$(awk -v s="$share16" -v n="$whole" 'BEGIN { print s / n }')"
fi
verdict=met
((lates == 0)) || verdict=missed
printf '%-58s %d of %d uploads ended on one (target: none): %s\n' "late replies at 16 ms" "$lates" "$uploads" \
    "$verdict"
# Where the time of each exchange goes (no target): at 16 ms the model holds a reply at most 20.2 ms after
# the simulator has its request; the rest is the pseudo-terminal's and the machine's.
printf '%-58s %s (%d exchanges)\n' "at 16 ms, from a request to the simulator having it" \
    "$(awk '{ print $3 }' exchanges-16.txt | spread)" "$(wc -l <exchanges-16.txt)"
printf '%-58s %s\n' "  the simulator holding the reply" "$(awk '{ print $4 }' exchanges-16.txt | spread)"
printf '%-58s %s\n' "  from the reply leaving it to zvtool having it" "$(awk '{ print $5 }' exchanges-16.txt | spread)"
[[ $verdict == met ]] || failed=1

upload 1
name="sample upload at $baud baud, adapter latency timer 1 ms"
if [[ $seconds == 0 ]]; then
    printf '%-58s upload failed (reason above): missed\n' "$name"
    failed=1
else
    ok=$(awk -v v="$share" 'BEGIN { print (v >= 80) ? "met" : "missed" }')
    printf '%-58s %6.1f s, %5.1f %% of the line'"'"'s ceiling (target: at least 80 %%: %s)\n' "$name" \
        "$seconds" "$share" "$ok"
    [[ $ok == met ]] || failed=1
fi
exit "$failed"
