#!/usr/bin/env bash
# progzv.exe under Wine on a virtual X server (Xvfb), driven with xdotool as a technician would drive it,
# against dorvat-sim on a pseudo-terminal that a Wine COM port (a dosdevices/comN link) leads to.
#
#   tests/wine/progzv-under-wine.sh PROGZV_EXE DORVAT_SIM ZVTOOL [--screenshots DIR]
#
# Without --screenshots it runs the cases below and exits nonzero on the first that fails; with it, it
# saves pictures of the main window, the port chooser and the about box into DIR instead.
set -euo pipefail

exe=$(realpath "$1")
sim=$(realpath "$2")
zvtool=$(realpath "$3")
shift 3
shots=""
if [[ ${1:-} == --screenshots ]]; then
    shots=$(realpath -m "$2")
    mkdir -p "$shots"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

work=$(mktemp -d "${TMPDIR:-/tmp}/progzv-wine.XXXXXX")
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

# On a failure the screen is kept as ZV_WINE_FAILURE_SHOT (a PNG) when that is set.
fail() {
    echo "progzv under Wine: FAILED: $*" >&2
    if [[ -n ${ZV_WINE_FAILURE_SHOT:-} && -f $work/fb/Xvfb_screen0 ]]; then
        shots=$(dirname "$(realpath -m "$ZV_WINE_FAILURE_SHOT")")
        shot "$(basename "$ZV_WINE_FAILURE_SHOT" .png)" 0 0 1024 768 || true
    fi
    exit 1
}
say() { echo "progzv under Wine: $*" >&2; }

# A virtual X server of our own, its framebuffer in a file for the screenshots.
mkdir -p "$work/fb"
Xvfb -displayfd 5 -screen 0 1024x768x24 -fbdir "$work/fb" -nolisten tcp 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# A Wine prefix of our own, quiet, without the .NET and HTML runtimes a new prefix offers to install.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot"
# Only the COM ports the cases map: none of the machine's own serial ports.
rm -f "$WINEPREFIX"/dosdevices/com*

# The workspace: the samples, the languages and the sample package built from them.
ws=$work/ws
mkdir -p "$ws"
cp -r "$root/samples/." "$ws/"
cp -r "$root/data/Language" "$ws/"
(cd "$ws" && "$zvtool" build --config progzv.Ini --hex-dir "Hex ZEO" >/dev/null) || fail "zvtool build"

# start_sim NAME [OPTION...]: a simulator on a new pseudo-terminal; sets $pty.
start_sim() {
    local name=$1
    shift
    "$sim" "$@" >"$work/$name.out" 2>&1 &
    pids+=($!)
    eval "${name}_pid=$!"
    for _ in $(seq 100); do [[ -s $work/$name.out ]] && break; sleep 0.1; done
    pty=$(head -n 1 "$work/$name.out")
    [[ $pty == /dev/* ]] || fail "dorvat-sim did not start: $(cat "$work/$name.out")"
}

# map_port N PTY: Wine's COMn leads to the pseudo-terminal.
map_port() { ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"; }
# Each case starts without the ports of the cases before: a pseudo-terminal's number is given again once
# it is free, so an old COMn could lead to a simulator of this case and show up in the port chooser.
unmap_ports() { rm -f "$WINEPREFIX"/dosdevices/com*; }

# start_progzv ARG...: progzv.exe in the workspace; sets $progzv_pid.
start_progzv() {
    (cd "$ws" && exec "$wine" "$exe" "$@") >"$work/progzv.log" 2>&1 &
    progzv_pid=$!
    pids+=($progzv_pid)
}

# window TITLE [SECONDS]: the X window of a top-level window with exactly this title, once it is shown.
window() {
    local id
    for _ in $(seq $((${2:-60} * 10))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
gone() {
    for _ in $(seq $((${2:-60} * 10))); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
keys() {
    local id=$1
    shift
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}
# click WINDOW X Y: a click at client coordinates of the main window, whose X window holds the menu bar
# above its 128 pixels of client area.
click() {
    local height
    height=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\)/\1/p')
    xdotool mousemove --window "$1" "$2" $((height - 128 + $3)) click 1
}
# load_package WINDOW FILE [MENU KEY]: Natiahni through the menu ("&Súbor", or "&File" in English) and
# the open dialog.
load_package() {
    keys "$1" "${3:-alt+s}"
    sleep 0.3
    xdotool key Return
    local open
    open=$(window Open 30) || fail "the open dialog did not appear"
    sleep 0.5
    keys "$open" ctrl+a
    xdotool type --delay 10 "$2"
    xdotool key Return
    gone Open 30 || fail "the open dialog did not close"
    sleep 0.5
}
# verified_upload N WINDOW: presses Vyšli with a checking simulator behind COMn until one upload arrived
# whole and verified. The link waits 40 ms for a reply's first byte, which a loaded machine can miss: a
# failed attempt shows its box, which is closed, and the next attempt gets a fresh simulator (the upload
# reopens its port each time). A click on a window that has just got its focus back may only activate it.
verified_upload() {
    local n=$1 main=$2 attempt box
    for attempt in 1 2 3; do
        start_sim "verify$attempt" --check "$ws/Fw_Zv410k.bin" --exit-after-end 2
        map_port "$n" "$pty"
        local pid_var=verify${attempt}_pid
        local pid=${!pid_var}
        xdotool windowfocus --sync "$main" 2>/dev/null || true
        sleep 0.5
        click "$main" 204 64  # BtnVysli
        for _ in $(seq 1200); do
            kill -0 "$pid" 2>/dev/null || break
            box=$(xdotool search --onlyvisible --name "^(Chyba|Error|Info)\$" 2>/dev/null | head -n 1 || true)
            [[ -n $box ]] && break
            # Nothing has started yet: the click only activated the window.
            if ((SECONDS % 10 == 0)) && [[ ! -s $work/verify$attempt.progress ]]; then click "$main" 204 64; fi
            sleep 0.1
        done
        if ! kill -0 "$pid" 2>/dev/null; then
            local rc=0
            wait "$pid" || rc=$?
            grep -q "upload verified" "$work/verify$attempt.out" && ((rc == 0)) && return 0
            fail "the memory differs: $(tail -n 3 "$work/verify$attempt.out")"
        fi
        say "attempt $attempt failed (${box:+a box: $(xdotool getwindowname "$box")}${box:-no end}); again"
        [[ -n $box ]] && keys "$box" Return
        kill "$pid" 2>/dev/null || true
        sleep 1
    done
    fail "no upload arrived whole in three attempts"
}
# The exit status of progzv.exe after its window was closed.
wait_progzv() {
    local rc=0
    wait "$progzv_pid" || rc=$?
    return $rc
}
# shot NAME X Y W H: the screen's rectangle as docs/NAME.png (a PNG written from Xvfb's framebuffer).
shot() {
    python3 - "$work/fb/Xvfb_screen0" "$shots/$1.png" "$2" "$3" "$4" "$5" <<'EOF'
import struct, sys, zlib
source, target, x0, y0, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
d = open(source, 'rb').read()
f = struct.unpack('>25I', d[:100])
header, bpl, colours = f[0], f[12], f[19]
off = header + colours * 12
rows = []
for y in range(y0, y0 + h):
    line = d[off + y * bpl:off + (y + 1) * bpl]
    rows.append(b'\0' + bytes(b for x in range(x0, x0 + w) for b in (line[4*x+2], line[4*x+1], line[4*x])))
def chunk(t, c): return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c) & 0xffffffff)
open(target, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                        + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))
EOF
}
geometry() { xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); x=p[1]; y=p[2]} /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'; }

if [[ -n $shots ]]; then
    start_sim shots
    map_port 3 "$pty"
    start_sim spare
    map_port 4 "$pty"
    start_progzv --port=COM3
    main=$(window "Programovanie kotla") || fail "no main window"
    sleep 1
    shot progzv-win32-main $(geometry "$main")
    click "$main" 204 24  # BtnCfg
    chooser=$(window "Nastavenie komunikačného portu" 30) || fail "no port chooser"
    sleep 1
    shot progzv-win32-port-chooser $(geometry "$chooser")
    keys "$chooser" Escape
    gone "Nastavenie komunikačného portu" 30
    # "Info" has no mnemonic: a click on the menu bar, at the top of the main window's X window.
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 96 9 click 1
    about=$(window "Informácia o programe" 30) || fail "no about box"
    sleep 1
    shot progzv-win32-about $(geometry "$about")
    keys "$about" Escape
    gone "Informácia o programe" 30
    keys "$main" Escape
    wait_progzv || fail "progzv.exe exit code $?"
    say "screenshots in $shots"
    exit 0
fi

say "case 1: Natiahni and Vyšli, the simulator checks the memory"
start_sim first
map_port 7 "$pty"
start_progzv --port=COM7
main=$(window "Programovanie kotla") || fail "no main window titled Programovanie kotla"
load_package "$main" Fw_Zv410k.bin
verified_upload 7 "$main"
keys "$main" Escape
wait_progzv || fail "progzv.exe exit code $?"

say "case 2: English captions, the port chooser lists the mapped ports and opens the chosen one"
unmap_ports
start_sim held
map_port 5 "$pty"
start_sim chosen
map_port 6 "$pty"
start_progzv en --port=COM5
main=$(window "Boiler programming") || fail "no main window titled Boiler programming"
click "$main" 204 24  # BtnCfg
chooser=$(window "Communication port settings" 30) || fail "no port chooser titled Communication port settings"
# The mapped ports in order, COM6 last (Wine lets a port that is held open again, so COM5 may be listed,
# and the machine's own COM1 too): the first row clicked, then End and OK. The dialog's X window is its
# client area; LB's first row is at (24, 24).
sleep 0.5
xdotool mousemove --window "$chooser" 74 32 click 1
sleep 0.3
xdotool key End Return
gone "Communication port settings" 30 || fail "the port chooser did not close"
load_package "$main" Fw_Zv410k.bin alt+f
# The chosen port, COM6, is the one the uploads go to.
verified_upload 6 "$main"
keys "$main" Escape
wait_progzv || fail "progzv.exe exit code $?"

say "case 3: a refused frame shows the refusal box"
unmap_ports
start_sim refusing --refuse 5
map_port 8 "$pty"
start_progzv --port=COM8
main=$(window "Programovanie kotla") || fail "no main window"
load_package "$main" Fw_Zv410k.bin
xdotool windowfocus --sync "$main" 2>/dev/null || true
sleep 0.5
click "$main" 204 64  # BtnVysli
box=$(window "Chyba" 10) || { click "$main" 204 64; box=$(window "Chyba" 60); } || fail "no box titled Chyba after a refused frame"
keys "$box" Return
gone "Chyba" 30 || fail "the box did not close"
keys "$main" Escape
wait_progzv || fail "progzv.exe exit code $?"

say "all cases passed"
