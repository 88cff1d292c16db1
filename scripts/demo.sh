#!/usr/bin/env bash
# Opens the changePin dialog on a demo card, on a fresh Debian 12 or 13
# machine: installs what is missing (scripts/install-deps.sh demo), builds
# the program (scripts/build.sh), starts a throwaway token and runs a copy
# of the program against it. With DISPLAY
# set the dialog opens there; without one the demo starts a private Xvfb and
# says how to look at it. Ctrl+C (or a TERM) ends the demo at once: the
# program, the card's server and the Xvfb stop, and the temporary files go.
#
#   scripts/demo.sh [--card KIND] [GTK options...]
#       KIND: softhsm (the default): SoftHSM2 behind p11-kit server; it never
#                 locks a PIN
#             opencryptoki: opencryptoki's soft token in private namespaces;
#                 three wrong PINs lock the PIN, three wrong PUKs the PUK
#             tpm: tpm2-pkcs11 on a software TPM; three failures of either
#                 kind lock both
#             openpgp: an emulated OpenPGP card behind pcscd, through OpenSC's
#                 onepin-opensc-pkcs11.so with the unblock setting docs/opensc.md
#                 gives; three wrong PINs lock the PIN, three wrong PUKs (its
#                 Admin PIN) the PUK
#             pkcs15: an emulated PKCS#15 card the same way: a PIN and its PUK,
#                 no SO PIN
#
#   scripts/demo.sh --card openpgp|pkcs15 --pinpad [GTK options...]
#       the card in an emulated reader with a keypad: leave the page's
#       fields empty, press Esegui, and type on the "keypad" prompt that the
#       demo opens in this terminal, a PIN a line (digits), or "timeout" or
#       "cancel", as the reader asks for them
#
# Everything the demo runs lives in one private temporary directory: a copy
# of the executable and its description with their own changePin.conf (the
# program finds its files from its real path, so a link would not do), and
# the card. Nothing is written into build/, so a later build/changePin runs
# as before, and two demos can run side by side.
#
# Switches (environment):
#   DEMO_SKIP_BUILD=1   do not run scripts/install-deps.sh and scripts/build.sh
#   CHANGEPIN_BIN=PATH  copy this executable instead of build/changePin (its
#                       changePin.glade is taken from beside it when there)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$repo"

die() {
    printf 'demo.sh: %s\n' "$*" >&2
    exit 1
}

usage() {
    echo "usage: scripts/demo.sh [--card softhsm|opencryptoki|tpm|openpgp|pkcs15] [--pinpad] [GTK options...]" >&2
    exit 2
}

kind=softhsm
pinpad=''
args=()
while (($#)); do
    case "$1" in
        --pinpad)
            pinpad=1
            shift
            ;;
        --card)
            (($# >= 2)) || usage
            kind=$2
            shift 2
            ;;
        --card=*)
            kind=${1#--card=}
            shift
            ;;
        -h | --help) usage ;;
        *)
            args+=("$1")
            shift
            ;;
    esac
done

# The demo card of each kind and the PINs it starts with.
case "$kind" in
    softhsm | opencryptoki | tpm) label=Demo user_pin=1234 so_pin=12345678 ;;
    # An OpenPGP card's PIN has at least 6 characters.
    openpgp) label=Demo user_pin=123456 so_pin=12345678 ;;
    pkcs15) label=Demo user_pin=1234 so_pin=12345678 ;;
    *) die "unknown card kind '$kind' (known: softhsm, opencryptoki, tpm, openpgp, pkcs15)" ;;
esac
kind_args=()
[[ "$kind" == softhsm ]] || kind_args=(--kind "$kind")
if [[ -n "$pinpad" ]]; then
    [[ "$kind" == openpgp || "$kind" == pkcs15 ]] || die "--pinpad: only with --card openpgp or pkcs15"
    # The keys come from this terminal.
    [[ -t 0 ]] || die "--pinpad: the keypad prompt needs a terminal on standard input"
    kind_args+=(--pinpad)
fi

work=''
card=''
prog_pid=''
xvfb_pid=''
bus_pid=''
keypad_pid=''
# shellcheck disable=SC2317  # run from the traps
cleanup() {
    trap - EXIT INT TERM HUP
    if [[ -n "$prog_pid" ]]; then
        kill "$prog_pid" 2>/dev/null || true
        wait "$prog_pid" 2>/dev/null || true
    fi
    if [[ -n "$keypad_pid" ]]; then
        kill "$keypad_pid" 2>/dev/null || true
        wait "$keypad_pid" 2>/dev/null || true
        # The prompt reads without echo; a kill leaves the terminal so.
        stty echo 2>/dev/null || true
    fi
    # The card's server takes a moment to go; the X server meanwhile.
    local stopping=''
    if [[ -n "$card" ]]; then
        scripts/card.sh stop "$card" &
        stopping=$!
    fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [[ -n "$bus_pid" ]]; then
        # With what the bus started for the program (the accessibility bus),
        # all in the bus's own process group.
        kill -- -"$bus_pid" 2>/dev/null || true
        wait "$bus_pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            kill -0 -- -"$bus_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    if [[ -n "$stopping" ]]; then
        wait "$stopping" || true
    fi
    if [[ -n "$work" ]]; then
        rm -rf -- "$work"
    fi
}
# shellcheck disable=SC2317
on_signal() {
    echo "demo.sh: stopping the demo" >&2
    cleanup
    exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

if [[ -z "${DEMO_SKIP_BUILD:-}" ]]; then
    scripts/install-deps.sh demo
    scripts/build.sh
fi

bin=${CHANGEPIN_BIN:-$repo/build/changePin}
[[ -x "$bin" ]] || die "$bin is missing or not executable (did scripts/build.sh run?)"
glade=$(dirname "$bin")/changePin.glade
[[ -r "$glade" ]] || glade=$repo/src/changePin.glade

work=$(mktemp -d "${TMPDIR:-/tmp}/changepin-demo.XXXXXX")
mkdir "$work/program"
cp -- "$bin" "$work/program/changePin"
cp -- "$glade" "$work/program/changePin.glade"

card=$work/card
scripts/card.sh start "${kind_args[@]}" "$card" "$label" "$user_pin" "$so_pin" >/dev/null
# shellcheck source=/dev/null
module=$(source "$card/env" && printf '%s' "$CARD_MODULE")
printf 'pkcs11=%s\n' "$module" >"$work/program/changePin.conf"

cat <<EOF
Demo card: a throwaway $kind token, made for this demo in
$work and removed when it ends; nothing on it matters.
    card label    $label
    user PIN      $user_pin      (the current PIN, to change it)
    PUK (SO PIN)  $so_pin  (to unblock the PIN and set a new one)
EOF

if [[ -z "${DISPLAY:-}" ]]; then
    command -v Xvfb >/dev/null 2>&1 || die "no DISPLAY and no Xvfb; install the Debian package 'xvfb'"
    # Xvfb picks a free display itself and writes its number once it accepts
    # connections. A session of its own keeps Ctrl+C away from it: it would
    # go before the program, which would then complain of a lost display;
    # the trap stops it after the program.
    # The file exists before Xvfb starts: the redirection below is made in
    # the background child, which may not have run yet when it is first read.
    : >"$work/display"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$work/display" </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    display=''
    for ((i = 0; i < 100; i++)); do
        display=$(tr -d '[:space:]' <"$work/display")
        [[ -n "$display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb exited before it was ready"
        sleep 0.1
    done
    [[ -n "$display" ]] || die "Xvfb gave no display number within 10 s"
    export DISPLAY=":$display"
    cat <<EOF
No DISPLAY was set, so the dialog opens on a private, invisible X server
(Xvfb on $DISPLAY). To look at it, from another terminal:
    DISPLAY=$DISPLAY import -window root shot.png     (a screenshot)
    DISPLAY=$DISPLAY xdotool type 1234                 (type into it)
To end the demo: Ctrl+C here, or: kill $$
EOF
else
    cat <<EOF
The dialog opens on display $DISPLAY. To end the demo: close the dialog
("Chiudi", Escape or the window's close button), or Ctrl+C here, or: kill $$
EOF
fi

# Without a session bus, GLib would start one through the X server
# (dbus-launch) for the first part of the toolkit that asks for it (GTK 3's
# input method module for IBus, its accessibility bridge), and that bus
# would outlive the demo: the demo has a bus of its own instead, as it has
# an X server of its own.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    setsid dbus-daemon --session --address="unix:path=$work/bus" --nofork --nopidfile \
        </dev/null >/dev/null 2>&1 &
    bus_pid=$!
    for ((i = 0; i < 100; i++)); do
        [[ -S "$work/bus" ]] && break
        kill -0 "$bus_pid" 2>/dev/null || die "dbus-daemon exited before it was ready"
        sleep 0.1
    done
    [[ -S "$work/bus" ]] || die "dbus-daemon made no socket within 10 s"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
fi

# In the background, so that a signal reaches the traps while the dialog is
# open: bash runs a trap only once the foreground command has ended, but it
# interrupts "wait" at once.
scripts/card.sh exec "$card" "$work/program/changePin" "${args[@]}" &
prog_pid=$!
if [[ -n "$pinpad" ]]; then
    cat <<EOF
The card is in a reader with a keypad. Leave the page's three fields empty
and press Esegui; then type here what the reader asks for, one line each:
change: the current PIN, then the new PIN twice; unblock: the PUK, then the
new PIN twice. "timeout" or "cancel" answer as the reader would.
EOF
    scripts/card.sh keypad "$card" </dev/tty &
    keypad_pid=$!
fi
rc=0
wait "$prog_pid" || rc=$?
prog_pid=''
exit "$rc"
