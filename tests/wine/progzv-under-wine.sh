#!/usr/bin/env bash
# progzv.exe under Wine on a virtual X server (Xvfb), driven with xdotool as a technician would drive it,
# against dorvat-sim on a pseudo-terminal that a Wine COM port (a dosdevices/comN link) leads to.
#
#   tests/wine/progzv-under-wine.sh PROGZV_EXE DORVAT_SIM ZVTOOL START_AS [--screenshots DIR] [--dpi DPI]
#
# START_AS is the Windows build's start-as.exe, which starts progzv.exe as the desktop does.
#
# Without --screenshots it runs the cases below and exits nonzero on the first that fails; with it, it
# saves pictures of the main window, the port chooser, the language chooser and the about box into DIR
# instead. --dpi sets the display to DPI dots per inch (96 unless given) on a screen of the same size in
# inches, 1024 x 768 at 96 dpi; the pictures then have "-DPIdpi" at the end of their names.
set -euo pipefail

exe=$(realpath "$1")
sim=$(realpath "$2")
zvtool=$(realpath "$3")
start_as=$(realpath "$4")
shift 4
shots=""
dpi=96
while (($#)); do
    case $1 in
        --screenshots) shots=$(realpath -m "$2"); mkdir -p "$shots" ;;
        --dpi) dpi=$2 ;;
        *) echo "progzv under Wine: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
# s PIXELS: a length of the forms' 96-dpi pixels at the display's DPI, to the nearest pixel.
s() { echo $((($1 * dpi + 48) / 96)); }
suffix=""
((dpi != 96)) && suffix=-${dpi}dpi
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

source "$(dirname "$0")/WineSession.sh" "progzv under Wine" wine

# On a failure the screen is kept as ZV_WINE_FAILURE_SHOT (a PNG) when that is set.
fail() {
    echo "progzv under Wine: FAILED: $*" >&2
    if [[ -n ${ZV_WINE_FAILURE_SHOT:-} && -f $work/fb/Xvfb_screen0 ]]; then
        shots=$(dirname "$(realpath -m "$ZV_WINE_FAILURE_SHOT")")
        shot "$(basename "$ZV_WINE_FAILURE_SHOT" .png)" 0 0 "$(s 1024)" "$(s 768)" || true
    fi
    exit 1
}
say() { echo "progzv under Wine: $*" >&2; }

# A virtual X server of our own, its framebuffer in a file for the screenshots.
mkdir -p "$work/fb"
start_xvfb "$(s 1024)" "$(s 768)" -dpi "$dpi" -fbdir "$work/fb"
new_prefix
((dpi == 96)) || set_dpi "$dpi"
# Only the COM ports the cases map: none of the machine's own serial ports.
rm -f "$WINEPREFIX"/dosdevices/com*

# The workspace: the samples, the languages and the sample package built from them.
ws=$work/ws
mkdir -p "$ws"
cp -r "$root/samples/." "$ws/"
cp -r "$root/data/Language" "$ws/"
(cd "$ws" && "$zvtool" build --config progzv.Ini --hex-dir "Hex ZEO" >/dev/null) || fail "zvtool build"

# start_sim NAME [OPTION...]: a simulator on a new pseudo-terminal; sets $pty. Its first line names the
# pseudo-terminal; a loaded machine may take seconds to start it, so the wait is generous.
start_sim() {
    local name=$1
    shift
    : >"$work/$name.out"
    "$sim" "$@" >>"$work/$name.out" 2>&1 &
    local pid=$!
    pids+=($pid)
    eval "${name}_pid=$pid"
    pty=""
    for _ in $(seq 200); do
        # A whole line: the newline is written with the path.
        [[ $(head -c 4096 "$work/$name.out" | wc -l) -ge 1 ]] && { pty=$(head -n 1 "$work/$name.out"); break; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ $pty == /dev/* ]] || fail "dorvat-sim did not start within 20 s: $(cat "$work/$name.out")"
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

# The framebuffer: PNG pictures of a rectangle and the pixels of a control, read from Xvfb's own file.
cat >"$work/fb.py" <<'EOF'
import hashlib, struct, sys, zlib
mode, source, x0, y0, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
d = open(source, 'rb').read()
f = struct.unpack('>25I', d[:100])
header, bpl, colours = f[0], f[12], f[19]
off = header + colours * 12
def pixels(y):
    line = d[off + y * bpl:off + (y + 1) * bpl]
    return [(line[4*x+2], line[4*x+1], line[4*x]) for x in range(x0, x0 + w)]
if mode == 'png':
    rows = [b'\0' + bytes(c for p in pixels(y) for c in p) for y in range(y0, y0 + h)]
    def chunk(t, c): return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c) & 0xffffffff)
    open(sys.argv[7], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                                  + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))
elif mode == 'dark':
    # Text in black: an enabled button's caption. A disabled caption is grey.
    print(sum(1 for y in range(y0, y0 + h) for p in pixels(y) if max(p) < 0x40))
elif mode == 'ink':
    # Anything drawn on the rectangle's background (its most common colour): the text of a list row.
    from collections import Counter
    seen = Counter(p for y in range(y0, y0 + h) for p in pixels(y))
    print(sum(seen.values()) - seen.most_common(1)[0][1])
elif mode == 'digest':
    print(hashlib.sha1(b''.join(bytes(c for p in pixels(y) for c in p) for y in range(y0, y0 + h))).hexdigest())
EOF
fb() { python3 "$work/fb.py" "$1" "$work/fb/Xvfb_screen0" "${@:2}"; }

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
# until_true SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; false after SECONDS.
until_true() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
# focused WINDOW: asks for the keyboard focus on WINDOW and waits until X has put it there, so that keys
# and clicks that follow reach a window Wine has activated.
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
focused() {
    has_focus "$1" && return 0
    xdotool windowfocus "$1" 2>/dev/null || true
    until_true 30 has_focus "$1" || fail "window $(xdotool getwindowname "$1" 2>/dev/null) did not get the focus"
}
keys() {
    local id=$1
    shift
    focused "$id"
    xdotool key --clearmodifiers "$@"
}
# client WINDOW X Y: screen coordinates of a point of the main window's client area, in its pixels at the
# display's DPI; its X window holds the menu bar above its 128 pixels (at 96 dpi) of client area.
client() {
    local x y height
    read -r x y _ height < <(geometry "$1")
    echo $((x + $2)) $((y + height - $(s 128) + $3))
}
# click WINDOW X Y: one click at client coordinates of the main window.
click() {
    focused "$1"
    local x y
    read -r x y < <(client "$1" "$2" "$3")
    xdotool mousemove "$x" "$y" click 1
}
# enabled WINDOW X Y W H: the main window's button at this client rectangle shows its caption in black.
enabled() {
    local x y
    read -r x y < <(client "$1" "$2" "$3")
    (($(fb dark $((x + 6)) $((y + 6)) $(($4 - 12)) $(($5 - 12))) > 0))
}
# press WINDOW X Y W H NAME: one click on the main window's button at this rectangle of its form table,
# once it is enabled.
press() {
    local x y w h
    x=$(s "$2") y=$(s "$3") w=$(s "$4") h=$(s "$5")
    until_true 60 enabled "$1" "$x" "$y" "$w" "$h" || fail "the button $6 is not enabled"
    click "$1" $((x + w / 2)) $((y + h / 2))
}
press_cfg() { press "$1" 144 8 121 33 BtnCfg; }
press_vysli() { press "$1" 144 48 121 33 BtnVysli; }
# new_window BEFORE: a visible X window that is not in the list BEFORE (a menu that has opened).
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort || true; }
new_window() { [[ -n $(comm -13 <(echo "$1") <(visible_windows)) ]]; }
# load_package WINDOW FILE [MENU KEY]: Natiahni through the menu ("&Súbor", or "&File" in English) and
# the open dialog.
load_package() {
    local before
    before=$(visible_windows)
    keys "$1" "${3:-alt+s}"
    until_true 30 new_window "$before" || fail "the menu did not open"
    xdotool key Return
    local open
    open=$(window Open 30) || fail "the open dialog did not appear"
    keys "$open" ctrl+a
    xdotool type --delay 10 "$2"
    xdotool key Return
    gone Open 30 || fail "the open dialog did not close"
}
# missed_reply REPORT: the simulator's report of an upload that stopped shows that it answered every
# request it got, in order and well-formed, and was still waiting for the closing end frame: the program
# missed a reply that came (on a loaded machine a first byte later than the link's 40 ms gives 0x98).
# Prints that cause; false for any other end.
missed_reply() {
    python3 - "$1" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
c, frames = r['counts'], r['frames']
if (r['end'] == 'stopped' and frames and c['badFrames'] == 0 and c['skippedBytes'] == 0
        and c['otherDeviceFrames'] == 0 and c['endFrames'] < 2
        and all(f['reply'] == 'normal' and f['status'] == 0 for f in frames)
        and [f['number'] for f in frames] == list(range(1, len(frames) + 1))):
    print(f"dorvat-sim accepted and answered all {len(frames)} requests, yet the upload stopped before its "
          "closing end frame: the program missed a reply")
    sys.exit(0)
print(f"dorvat-sim's report: end {r['end']}, counts {c}, last frame {frames[-1] if frames else None}")
sys.exit(1)
EOF
}
# verified_upload N WINDOW: presses Vyšli with a checking simulator behind COMn until one upload arrived
# whole and verified. The link waits 40 ms for a reply's first byte, which a loaded machine can miss: when
# the simulator's report shows that this is why the upload stopped, its box is closed and the next attempt
# gets a fresh simulator (the upload reopens its port each time). Any other end fails the case.
verified_upload() {
    local n=$1 main=$2 attempt box pid cause title
    for attempt in 1 2 3; do
        start_sim "verify$attempt" --check "$ws/Fw_Zv410k.bin" --exit-after-end 2 \
            --report "$work/verify$attempt.json"
        map_port "$n" "$pty"
        local pid_var=verify${attempt}_pid
        pid=${!pid_var}
        press_vysli "$main"
        box=""
        for _ in $(seq 1200); do
            kill -0 "$pid" 2>/dev/null || break
            box=$(xdotool search --onlyvisible --name "^(Chyba|Error|Info)\$" 2>/dev/null | head -n 1 || true)
            [[ -n $box ]] && break
            sleep 0.1
        done
        if ! kill -0 "$pid" 2>/dev/null; then
            local rc=0
            wait "$pid" || rc=$?
            grep -q "upload verified" "$work/verify$attempt.out" && ((rc == 0)) && return 0
            fail "the memory differs: $(tail -n 3 "$work/verify$attempt.out")"
        fi
        [[ -n $box ]] || fail "the upload neither ended nor showed a box within 120 s"
        title=$(xdotool getwindowname "$box")
        # The simulator writes its report when it is stopped.
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        cause=$(missed_reply "$work/verify$attempt.json") ||
            fail "the upload stopped with a box titled $title; $cause"
        say "attempt $attempt stopped with a box titled $title: $cause; again"
        keys "$box" Return
        gone "$title" 30 || fail "the box titled $title did not close"
    done
    fail "no upload arrived whole in three attempts"
}
# The exit status of progzv.exe after its window was closed.
wait_progzv() {
    local rc=0
    wait "$progzv_pid" || rc=$?
    return $rc
}
geometry() { xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); x=p[1]; y=p[2]} /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'; }
# shot NAME X Y W H: the screen's rectangle as NAME.png in the screenshot folder.
shot() { fb png "$2" "$3" "$4" "$5" "$shots/$1.png"; }
# drawn WINDOW: waits until the window shows text and looks the same twice in a row, then prints its
# rectangle.
drawn() {
    local rect last="" now
    rect=$(geometry "$1")
    for _ in $(seq 300); do
        now=$(fb digest $rect)
        if [[ $now == "$last" ]] && (($(fb dark $rect) > 0)); then
            echo "$rect"
            return 0
        fi
        last=$now
        sleep 0.2
    done
    fail "window $(xdotool getwindowname "$1") was not drawn"
}

if [[ -n $shots ]]; then
    start_sim shots
    map_port 3 "$pty"
    start_sim spare
    map_port 4 "$pty"
    start_progzv --port=COM3
    main=$(window "Programovanie kotla") || fail "no main window"
    until_true 60 enabled "$main" "$(s 144)" "$(s 8)" "$(s 121)" "$(s 33)" || fail "the button BtnCfg is not enabled"
    rect=$(drawn "$main") || exit 1
    shot progzv-win32-main$suffix $rect
    press_cfg "$main"
    chooser=$(window "Nastavenie komunikačného portu" 30) || fail "no port chooser"
    rect=$(drawn "$chooser") || exit 1
    shot progzv-win32-port-chooser$suffix $rect
    keys "$chooser" Escape
    gone "Nastavenie komunikačného portu" 30 || fail "the port chooser did not close"
    # "Jazyk" and "Info" have no mnemonic: clicks on the menu bar, at the top of the main window's X
    # window; the menu's font grows with the DPI as the form does.
    focused "$main"
    xdotool mousemove --window "$main" "$(s 60)" "$(s 9)" click 1
    languages=$(window "Výber jazyka" 30) || fail "no language chooser"
    # The pointer, left over the chooser by the click, goes to the screen's corner, off every window.
    xdotool mousemove "$(($(s 1024) - 1))" "$(($(s 768) - 1))"
    rect=$(drawn "$languages") || exit 1
    shot progzv-win32-language-chooser$suffix $rect
    keys "$languages" Escape
    gone "Výber jazyka" 30 || fail "the language chooser did not close"
    focused "$main"
    xdotool mousemove --window "$main" "$(s 96)" "$(s 9)" click 1
    about=$(window "Informácia o programe" 30) || fail "no about box"
    rect=$(drawn "$about") || exit 1
    shot progzv-win32-about$suffix $rect
    keys "$about" Escape
    gone "Informácia o programe" 30 || fail "the about box did not close"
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
press_cfg "$main"
chooser=$(window "Communication port settings" 30) || fail "no port chooser titled Communication port settings"
# The mapped ports in order, COM6 last (Wine lets a port that is held open again, so COM5 may be listed,
# and the machine's own COM1 too): the first row clicked once the list is filled, then End and OK. The
# dialog's X window is its client area; LB's first row is at (24, 24).
row() {
    local x y
    read -r x y _ < <(geometry "$chooser")
    fb "$1" $((x + $(s 26))) $((y + $(s 26))) "$(s 90)" "$(s 12)"
}
listed() { (($(row ink) > 0)); }
until_true 30 listed || fail "the port chooser lists no port"
# The click, End and Return reach the dialog's thread in this order, so End moves from the clicked row.
focused "$chooser"
xdotool mousemove --window "$chooser" "$(s 74)" "$(s 32)" click 1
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
# The port button has the focus from the start, and Enter presses it.
keys "$main" Return
chooser=$(window "Nastavenie komunikačného portu" 30) || fail "Enter at start-up did not open the port chooser"
keys "$chooser" Escape
gone "Nastavenie komunikačného portu" 30 || fail "the port chooser did not close"
load_package "$main" Fw_Zv410k.bin
press_vysli "$main"
box=$(window "Chyba" 60) || fail "no box titled Chyba after a refused frame"
keys "$box" Return
gone "Chyba" 30 || fail "the box did not close"
keys "$main" Escape
wait_progzv || fail "progzv.exe exit code $?"

say "case 4: --version started from the desktop answers in a box, without the main window"
(cd "$ws" && exec "$wine" "$start_as" desktop "$exe" --version) >"$work/desktop.out" 2>&1 &
desktop_pid=$!
pids+=($desktop_pid)
box=$(window progzv 60) || fail "no box titled progzv"
xdotool search --onlyvisible --name "^Programovanie kotla\$" >/dev/null 2>&1 && fail "the main window opened"
keys "$box" Return
wait "$desktop_pid" || fail "start-as: $(cat "$work/desktop.out")"
grep -qx "exit 0" "$work/desktop.out" || fail "progzv.exe --version: $(cat "$work/desktop.out")"

say "all cases passed"
