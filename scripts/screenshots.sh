#!/usr/bin/env bash
# Takes the screenshots of the README from the real program: both pages and
# one message box, each window with its frame, on a private Xvfb (96 dpi) with
# openbox; then both pages at "Sans 20" on a whole 800x600 screen. The program runs on the scripted
# test module, so no card is needed. Two more boxes at both sizes: a wrong
# PIN on a card that says one try is left (box-tries*.png), and a new PIN
# shorter than the card's lengths (box-length*.png).
#
#   scripts/screenshots.sh [--wm openbox|mutter] [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR is a tree built with the tests (default: build-test/release, else
# build); OUT_DIR defaults to docs/screenshots. A GTK 3 build's files are
# named gtk3-*.png, and it runs with GTK 3's default theme (Adwaita), none
# of the user's settings read. --wm mutter takes them under mutter (GNOME's
# window manager and compositor, on X) in place of openbox, each file named
# mutter-*.png (gtk3-mutter-*.png); mutter gets a session bus of its own.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$repo"

die() {
    printf 'screenshots.sh: %s\n' "$*" >&2
    exit 1
}

wm=openbox
if [[ ${1:-} == --wm ]]; then
    wm=${2:-}
    shift 2 || true
fi
[[ $wm == openbox || $wm == mutter ]] || die "--wm takes openbox or mutter"
build=${1:-}
if [[ -z "$build" ]]; then
    for candidate in build-test/release build; do
        if [[ -x "$candidate/changePin" && -e "$candidate/tests/mock/libmockp11.so" ]]; then
            build=$candidate
            break
        fi
    done
fi
[[ -n "$build" ]] || die "no build with the tests found; build one or name it"
out=${2:-docs/screenshots}
exe="$build/changePin"
mock=$(find "$build/tests/mock" -maxdepth 1 -name 'libmockp11.so' | head -n 1)
[[ -x "$exe" && -n "$mock" ]] || die "$build lacks changePin or the test module"
tools=(Xvfb xdotool xprop import "$wm")
[[ $wm == openbox ]] || tools+=(dbus-run-session)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh)"
done
mkdir -p "$out"
prefix=''
if ldd "$exe" | grep -q 'libgtk-3\.so'; then
    prefix=gtk3-
fi
[[ $wm == openbox ]] || prefix+=mutter-

tmp=$(mktemp -d)
xvfb_pid='' wm_pid='' prog_pid=''
# shellcheck disable=SC2317  # called from the EXIT trap
cleanup() {
    stop_wm
    for pid in "$prog_pid" "$xvfb_pid"; do
        if [[ -n "$pid" ]]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf -- "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A copy of the program and its description in a directory of its own, so
# its configuration file goes there and nowhere else.
cp "$exe" "$tmp/changePin"
cp src/changePin.glade "$tmp/changePin.glade"
printf 'pkcs11=%s\n' "$(readlink -f "$mock")" >"$tmp/changePin.conf"

start_x() { # SCREEN: a private X server of that size, with the window manager
    # 96 dots per inch, as most desktops and mutter (which sets it itself)
    # have: GTK+ 2 sizes its fonts by the screen's (Xvfb's own is 100).
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 "$1" -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 10 -u "$fd" number || die "Xvfb did not start"
    exec {fd}<&-
    export DISPLAY=":$number"
    if [[ $wm == openbox ]]; then
        # An empty but valid configuration: with none openbox shows a box
        # about it, which the whole-screen pictures would show too.
        printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$tmp/rc.xml"
        openbox --sm-disable --config-file "$tmp/rc.xml" >/dev/null 2>&1 &
        wm_pid=$!
    else
        # mutter on a session bus of its own (it owns names on it), its
        # settings in memory and its files here, not the user's. Its pid is
        # written down, for the bus's runner is what this shell started.
        mkdir -p "$tmp/mutter-run" "$tmp/mutter-config"
        chmod 700 "$tmp/mutter-run"
        rm -f -- "$tmp/mutter.pid"
        # shellcheck disable=SC2016  # $$ and $1 are the inner shell's
        XDG_RUNTIME_DIR="$tmp/mutter-run" XDG_CONFIG_HOME="$tmp/mutter-config" GSETTINGS_BACKEND=memory \
            dbus-run-session -- sh -c 'echo $$ >"$1"; exec mutter --x11 --replace --sm-disable' \
            sh "$tmp/mutter.pid" >"$tmp/mutter.log" 2>&1 &
        wm_pid=$!
    fi
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        die "$wm did not start on $DISPLAY"
}

stop_wm() {
    if [[ -s "$tmp/mutter.pid" ]]; then
        kill "$(cat "$tmp/mutter.pid")" 2>/dev/null || true
        rm -f -- "$tmp/mutter.pid"
    fi
    if [[ -n "$wm_pid" ]]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    wm_pid=''
}

stop_x() {
    stop_wm
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=''
}

start_x 1024x768x24
export LC_ALL=C.UTF-8
# GTK 3: its settings from here only, and no accessibility bus looked for.
export XDG_CONFIG_HOME="$tmp/config" NO_AT_BRIDGE=1
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
export MOCKP11_SCRIPT="$tmp/script" MOCKP11_LOG=/dev/null
: >"$tmp/script"

start() {
    (cd "$tmp" && exec ./changePin >/dev/null) &
    prog_pid=$!
    # xdotool's search fails on a window that goes while it looks (the
    # previous run's): it is asked again.
    window=''
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Zelvoro - Ostrimel$' 2>/dev/null | head -n 1 || true)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || die "the dialog did not appear"
    sleep 0.5
}

stop() {
    kill "$prog_pid" 2>/dev/null || true
    wait "$prog_pid" 2>/dev/null || true
    prog_pid=''
}

# The message box: the modal client window (GTK+ 2's is also kept above
# the others, GTK 3's is not).
find_box() {
    local id
    for id in $(xprop -root _NET_CLIENT_LIST | sed -n 's/.*# //p' | tr -d ,); do
        if xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MODAL'; then
            printf '%d\n' "$id"
            return
        fi
    done
}

shoot() { # WINDOW FILE
    sleep 0.5
    import -window "$1" -frame "$out/$prefix$2" 2>/dev/null
    printf 'wrote %s\n' "$out/$prefix$2"
}

# Keys go through XTest to the window with the focus: GTK 3 takes no key
# sent to a window (xdotool key --window).
start
xdotool windowactivate --sync "$window"
shoot "$window" dialog-change.png
xdotool windowactivate --sync "$window" key ctrl+Page_Down
shoot "$window" dialog-unblock.png
xdotool windowactivate --sync "$window" key ctrl+Page_Up
# Enter with every field empty brings up an error box.
xdotool windowactivate --sync "$window" key Return
box=''
for _ in $(seq 100); do
    box=$(find_box)
    [[ -n "$box" ]] && break
    sleep 0.1
done
[[ -n "$box" ]] || die "the message box did not appear"
shoot "$box" message-box.png
stop

# The two boxes with a line from the card: typed as a holder would, into
# the change page, on a card that says one try is left, then on one whose
# PINs have 6 to 127 bytes (the OpenPGP card's).
boxes_with_lines() { # SUFFIX
    printf 'tokenflags 0x20000\n' >"$tmp/script"
    start
    xdotool windowactivate --sync "$window"
    xdotool type --delay 20 9999
    xdotool key Tab type --delay 20 4321
    xdotool key Tab type --delay 20 4321
    xdotool key Return
    shoot_box "box-tries$1.png"
    printf 'pinlen 6 127\n' >"$tmp/script"
    xdotool windowactivate --sync "$window"
    xdotool type --delay 20 1234
    xdotool key Tab type --delay 20 Sh0rt
    xdotool key Tab type --delay 20 Sh0rt
    xdotool key Return
    shoot_box "box-length$1.png"
    stop
    : >"$tmp/script"
}

shoot_box() { # FILE: the box in view, then closed with Return
    local box=''
    for _ in $(seq 100); do
        box=$(find_box)
        [[ -n "$box" ]] && break
        sleep 0.1
    done
    [[ -n "$box" ]] || die "the message box for $1 did not appear"
    shoot "$box" "$1"
    xdotool windowactivate --sync "$box" key Return
    for _ in $(seq 100); do
        [[ -z "$(find_box)" ]] && return
        sleep 0.1
    done
    die "the message box for $1 did not close"
}

boxes_with_lines ""

stop_x

# A large font on a small screen: the whole screen, to show that every field
# and both buttons are on it.
start_x 800x600x24
printf 'gtk-font-name = "Sans 20"\n' >"$tmp/gtkrc"
printf '[Settings]\ngtk-font-name = Sans 20\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
GTK2_RC_FILES="$tmp/gtkrc" start
xdotool windowactivate --sync "$window"
shoot_screen() { # FILE
    sleep 0.5
    import -window root "$out/$prefix$1" 2>/dev/null
    printf 'wrote %s\n' "$out/$prefix$1"
}
shoot_screen dialog-change-sans20-800x600.png
xdotool windowactivate --sync "$window" key ctrl+Page_Down
shoot_screen dialog-unblock-sans20-800x600.png
stop
GTK2_RC_FILES="$tmp/gtkrc" boxes_with_lines -sans20
stop_x

# The keypad prompt: every field empty on a token whose reader has a keypad
# (the flag CKF_PROTECTED_AUTHENTICATION_PATH). The module's C_SetPIN waits
# at a gate while the prompt is shot, alone and over the busy dialog; then
# the reader times out (nothing was typed on the scripted keypad), and its
# box is shot.
start_x 1024x768x24
printf '[Settings]\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
printf 'tokenflags 0x100\ngate C_SetPIN %s\n' "$tmp/gate" >"$tmp/script"
start
xdotool windowactivate --sync "$window" key Return
for _ in $(seq 100); do
    [[ -e "$tmp/gate.waiting" ]] && break
    sleep 0.1
done
[[ -e "$tmp/gate.waiting" ]] || die "the keypad's C_SetPIN was not called"
prompt=$(xdotool search --onlyvisible --name '^Zelvoro - Ostrimel: tastierino$' 2>/dev/null | head -n 1 || true)
[[ -n "$prompt" ]] || die "the keypad prompt is not on screen while the reader waits"
shoot "$prompt" keypad-prompt.png
shoot_screen keypad-prompt-screen.png
: >"$tmp/gate"
shoot_box keypad-canceled.png
stop
rm -f -- "$tmp/gate" "$tmp/gate.waiting"
: >"$tmp/script"
