#!/usr/bin/env bash
# Opens the changePin dialog on a demo card, on a fresh Debian 12 machine:
# installs what is missing, builds, starts a throwaway software token and
# runs build/changePin against it. Without a DISPLAY it starts Xvfb.
#
# Switches (environment):
#   DEMO_SKIP_BUILD=1   do not run scripts/install-deps.sh and scripts/build.sh
#   CHANGEPIN_BIN=PATH  run another executable instead of build/changePin; the
#                       module line is written to PATH.conf, as the program
#                       looks for "<its own path>.conf"
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$repo"

readonly LABEL=Demo USER_PIN=1234 SO_PIN=12345678
readonly card="$repo/build/demo-card"

die() {
    printf 'demo.sh: %s\n' "$*" >&2
    exit 1
}

xvfb_pid=''
card_started=''
# shellcheck disable=SC2317  # called from the EXIT trap
cleanup() {
    if [[ -n "$card_started" ]]; then
        scripts/card.sh stop "$card" || true
    fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [[ -n "${displayfd_file:-}" ]]; then
        rm -f -- "$displayfd_file"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [[ -z "${DEMO_SKIP_BUILD:-}" ]]; then
    scripts/install-deps.sh
    scripts/build.sh
fi

bin=${CHANGEPIN_BIN:-$repo/build/changePin}
[[ -x "$bin" ]] || die "$bin is missing or not executable (did scripts/build.sh run?)"

# A fresh token on every run, so the PINs printed below are the ones on it
# even if the last demo changed them.
scripts/card.sh stop "$card"
rm -rf -- "$card"
card_started=1
scripts/card.sh start "$card" "$LABEL" "$USER_PIN" "$SO_PIN" >/dev/null

# shellcheck source=/dev/null
address=$(source "$card/env" && printf '%s' "$P11_KIT_SERVER_ADDRESS")
# shellcheck source=/dev/null
client=$(source "$card/env" && printf '%s' "$CARD_CLIENT_MODULE")
printf 'pkcs11=%s\n' "$client" >"$bin.conf"
export P11_KIT_SERVER_ADDRESS="$address"

cat <<EOF
Demo card: a throwaway software token (SoftHSM2 in build/demo-card,
recreated on every run; nothing on it matters).
    card label    $LABEL
    user PIN      $USER_PIN
    SO PIN / PUK  $SO_PIN
EOF

if [[ -z "${DISPLAY:-}" ]]; then
    command -v Xvfb >/dev/null 2>&1 || die "no DISPLAY and no Xvfb; install the Debian package 'xvfb'"
    # Xvfb picks a free display itself and writes its number once it accepts
    # connections.
    displayfd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$displayfd_file" </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    display=''
    for ((i = 0; i < 100; i++)); do
        display=$(tr -d '[:space:]' <"$displayfd_file")
        [[ -n "$display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb exited before it was ready"
        sleep 0.1
    done
    [[ -n "$display" ]] || die "Xvfb gave no display number within 10 s"
    export DISPLAY=":$display"
    cat <<EOF
No DISPLAY was set: started Xvfb on $DISPLAY (stopped again when the dialog closes).
    screenshot:  DISPLAY=$DISPLAY import -window root shot.png
EOF
fi

rc=0
"$bin" "$@" || rc=$?
exit "$rc"
