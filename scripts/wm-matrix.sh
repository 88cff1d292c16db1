#!/usr/bin/env bash
# By hand: does a message box stay in front under the window managers card
# holders use? Each window manager runs on an Xvfb of its own; for each of
# five actions on the dialog while the box "Attenzione uno dei campi e'
# vuoto." is open, the table says whether the box is then above the dialog
# (_NET_CLIENT_LIST_STACKING), holds the X input focus, and closes with
# Return. A last column says whether another program's window (xmessage),
# once activated, covers the box, as it should.
#
#   scripts/wm-matrix.sh [--tree DIR] [WM...]
#
# WMs: mutter muffin metacity marco xfwm4 kwin_x11 openbox fluxbox icewm (the
# default is all). DIR is a build tree (default build-test/release); the
# program, the test module and the box recorder are built there. Root, or
# sudo: missing window managers are installed from Debian.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-test/release
if [[ ${1:-} == --tree ]]; then
    tree=$2
    shift 2
fi
all_wms=(mutter muffin metacity marco xfwm4 kwin_x11 openbox fluxbox icewm)
wms=("$@")
[[ ${#wms[@]} -gt 0 ]] || wms=("${all_wms[@]}")
actions=(activate titlebar body alttab raise other)

packages_of() {
    case $1 in
    mutter) echo mutter dbus-x11 ;;
    muffin) echo muffin cinnamon-settings-daemon dbus-x11 ;;
    metacity) echo metacity dbus-x11 ;;
    marco) echo marco mate-settings-daemon-common dbus-x11 ;;
    xfwm4) echo xfwm4 ;;
    kwin_x11) echo kwin-x11 kwin-style-breeze dbus-x11 ;;
    openbox | fluxbox | icewm) echo "$1" ;;
    *) echo "unknown window manager: $1" >&2; exit 2 ;;
    esac
}
need=(xvfb xdotool x11-utils dbus cmake)
for wm in "${wms[@]}"; do
    read -ra p <<<"$(packages_of "$wm")"
    need+=("${p[@]}")
done
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 \
        "${missing[@]}" >/dev/null
fi

[[ -f $tree/CMakeCache.txt ]] || cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tree" -j 6 --target changePin mockp11 boxwatch >/dev/null
exe=$(realpath "${WM_MATRIX_EXE:-$tree/changePin}")
module=$(realpath "$tree/tests/mock/libmockp11.so")
recorder=$(realpath "$tree/tests/libboxwatch.so")
glade=$(realpath src/changePin.glade)

work=$(mktemp -d /tmp/wm-matrix.XXXXXX)
[[ -n ${WM_MATRIX_KEEP:-} ]] || trap 'rm -rf -- "$work"' EXIT

wait_for() {  # tries (of 0.1 s), command...
    local n=$1
    shift
    for ((i = 0; i < n; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
stacking() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -e 's/.*# //' -e 's/,//g'; }
position() {  # xid (decimal): its place bottom to top, or -1
    local i=0 id
    for id in $(stacking); do
        [[ $id == 0x* && $((id)) -eq $1 ]] && { echo $i; return; }
        i=$((i + 1))
    done
    echo -1
}
managed() { [[ $(position "$1") -ge 0 ]]; }
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
box_in_front() { [[ $(position "$1") -gt $(position "$2") ]] && focused "$1"; }
exists() { xwininfo -id "$1" >/dev/null 2>&1; }
gone() { ! exists "$1"; }
frame_top() {  # the height of the title bar above a client window
    local e
    e=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [[ -n $e ]] && echo "$e" | cut -d, -f3 || echo 20
}

wm_command() {  # wm: the command line that starts it
    case $1 in
    mutter) echo dbus-run-session -- mutter --x11 --replace --sm-disable ;;
    muffin) echo dbus-run-session -- muffin --replace --sm-disable ;;
    metacity) echo dbus-run-session -- metacity --replace ;;
    marco) echo dbus-run-session -- marco --replace ;;
    xfwm4) echo xfwm4 --replace --compositor=off ;;
    kwin_x11) echo dbus-run-session -- kwin_x11 --replace ;;
    openbox) echo openbox --sm-disable ;;
    fluxbox) echo fluxbox ;;
    icewm) echo icewm ;;
    esac
}

# One action on the dialog while its box is open; prints "box above
# focused closed", each yes or no (for "other": whether the other program's
# window covers the box).
one() {  # wm dir action
    local dir=$3/$2 action=$2
    mkdir -p "$dir/app"
    cp "$exe" "$dir/app/changePin"
    cp "$glade" "$dir/app/changePin.glade"
    printf 'pkcs11=%s\n' "$module" >"$dir/app/changePin.conf"
    : >"$dir/script"
    (cd "$dir" && exec env GTK_MODULES="$recorder" BOXWATCH_LOG="$dir/boxes" BOXWATCH_XIDS="$dir/xids" \
        BOXWATCH_BOXES=leave BOXWATCH_WINDOW=keep LC_ALL=C MOCKP11_SCRIPT="$dir/script" \
        "$dir/app/changePin" >"$dir/out" 2>&1) &
    local pid=$! win box
    if ! wait_for 300 grep -q '^window ' "$dir/xids" 2>/dev/null; then
        echo "- - -"; kill "$pid" 2>/dev/null; return
    fi
    win=$(sed -n 's/^window //p' "$dir/xids")
    wait_for 100 managed "$win" || true
    # The dialog at the top left, clear of the box in the middle of the screen.
    xdotool windowmove "$win" 0 0 2>/dev/null || true
    sleep 0.3
    xdotool windowactivate "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null || true
    wait_for 30 focused "$win" || xdotool windowfocus "$win" 2>/dev/null || true
    xdotool key Return
    if ! wait_for 100 grep -q '^box ' "$dir/xids" 2>/dev/null; then
        echo "- - -"; kill "$pid" 2>/dev/null; return
    fi
    box=$(sed -n 's/^box //p' "$dir/xids" | head -n 1)
    wait_for 100 managed "$box" || true
    wait_for 30 focused "$box" || true
    sleep 0.5
    # Where the dialog's client area is on the screen (xdotool's geometry
    # counts a frame's offset twice).
    local info X Y WIDTH HEIGHT
    info=$(xwininfo -id "$win")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
    local other=""
    case $action in
    activate) xdotool windowactivate "$win" 2>/dev/null || true ;;
    titlebar) xdotool mousemove $((X + WIDTH / 3)) $((Y - $(frame_top "$win") / 2)) click 1 ;;
    body) xdotool mousemove $((X + WIDTH / 3)) $((Y + HEIGHT - 8)) click 1 ;;
    alttab) xdotool key alt+Tab ;;
    raise) xdotool windowraise "$win" ;;
    other)
        xmessage -geometry +300+250 "another program" >/dev/null 2>&1 &
        other=$!
        local ox=""
        for ((i = 0; i < 50 && ${#ox} == 0; i++)); do
            sleep 0.1
            ox=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n 1 || true)
        done
        [[ -z $ox ]] || xdotool windowactivate "$ox" 2>/dev/null || true
        sleep 1.5
        if [[ -n $ox && $(position "$ox") -gt $(position "$box") ]]; then echo "covered"; else echo "over"; fi
        kill "$other" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" "$other" 2>/dev/null || true
        return
        ;;
    esac
    # Give the window manager and the program time to settle, then look.
    wait_for 30 box_in_front "$box" "$win" || true
    sleep 0.3
    local above=no isfocused=no closed=no
    [[ $(position "$box") -gt $(position "$win") ]] && above=yes
    focused "$box" && isfocused=yes
    xdotool key Return
    wait_for 20 gone "$box" && closed=yes
    echo "$above $isfocused $closed"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

run_wm() {  # wm
    local wm=$1 dir=$work/$1 display
    mkdir -p "$dir"
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/display" 2>/dev/null &
    local xvfb=$!
    wait_for 100 grep -q . "$dir/display"
    display=:$(head -n 1 "$dir/display")
    export DISPLAY=$display
    local wmpid cmd
    read -ra cmd <<<"$(wm_command "$wm")"
    # A process group of its own, so that the bus and the WM end together.
    setsid "${cmd[@]}" >"$dir/wm.out" 2>&1 &
    wmpid=$!
    if ! wait_for 200 wm_running; then
        echo "$wm did not start: $(tail -n 3 "$dir/wm.out")" >"$dir/row"
    else
        sleep 1
        local row=$wm a
        for a in "${actions[@]}"; do
            row+="|$(one "$wm" "$a" "$dir")"
        done
        echo "$row" >"$dir/row"
    fi
    # Some (fluxbox) do not end on TERM.
    kill -- "-$wmpid" 2>/dev/null || true
    sleep 0.5
    kill -KILL -- "-$wmpid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$wmpid" "$xvfb" 2>/dev/null || true
}

for wm in "${wms[@]}"; do
    run_wm "$wm" &
done
wait

echo "After each action on the dialog: box above the dialog / box focused / Return closed it"
echo "(other: whether another program's activated window covers the box)"
echo
printf '| WM | %s |\n' "windowactivate | title bar click | body click | Alt+Tab | windowraise | other program"
printf '|---|---|---|---|---|---|---|\n'
for wm in "${wms[@]}"; do
    row=$(cat "$work/$wm/row")
    if [[ $row != *"|"* ]]; then
        echo "| $row |"
        continue
    fi
    IFS='|' read -ra cells <<<"$row"
    line="| ${cells[0]} |"
    for c in "${cells[@]:1}"; do
        line+=" ${c// //} |"
    done
    echo "$line"
done
