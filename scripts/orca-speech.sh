#!/usr/bin/env bash
# By hand: what the screen reader Orca says about the dialog, as text. Runs
# everything on a private Xvfb (with openbox) and a private D-Bus session bus
# (its own accessibility bus and registry), starts Orca with its debug log
# (beside any other Orca on the machine, none of which it ends),
# opens the program on the scripted test module, walks it with the keyboard
# and prints, step by step, what speech-dispatcher was given to say. Its
# module is a generic one of our own that writes each text to a file and has
# espeak-ng speak it into a WAV file (there is no sound card). Orca's debug
# log is kept with ORCA_SPEECH_KEEP=1 (the directory is named at the end).
#
#   scripts/orca-speech.sh [--tree DIR] [--glade FILE]
#
# DIR is a build tree with the tests built (default build-test/release);
# FILE the description to load (default src/changePin.glade), so that two
# descriptions can be compared. Needs orca, speech-dispatcher, espeak-ng,
# at-spi2-core, libatk-adaptor, openbox, xvfb, xdotool and dbus.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-test/release
glade=src/changePin.glade
while [[ $# -gt 0 ]]; do
    case $1 in
    --tree) tree=$2; shift 2 ;;
    --glade) glade=$2; shift 2 ;;
    *) echo "usage: scripts/orca-speech.sh [--tree DIR] [--glade FILE]" >&2; exit 2 ;;
    esac
done
for tool in orca Xvfb openbox xdotool dbus-daemon speech-dispatcher; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
exe=$(realpath "$tree/changePin")
module=$(realpath "$tree/tests/mock/libmockp11.so")
glade=$(realpath "$glade")

work=$(mktemp -d "${TMPDIR:-/tmp}/orca-speech.XXXXXX")
pids=()
cleanup() {
    local pid
    # Orca, asked to end, says so first: not waited for.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        { kill -KILL "${pids[$i]}" && wait "${pids[$i]}"; } 2>/dev/null || true
    done
    # What the bus started (at-spi, speech-dispatcher) carries our runtime
    # directory: end it too.
    for pid in $(grep -lz "XDG_RUNTIME_DIR=$work/run" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3) \
        $(grep -lF "$work" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
        [[ $pid != "$$" && $pid != "$BASHPID" ]] || continue
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    [[ -n ${ORCA_SPEECH_KEEP:-} ]] || rm -rf -- "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" "$work/home" "$work/app"
chmod 700 "$work/run"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache LC_ALL=C.UTF-8
unset SPEECHD_ADDRESS

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$fd" number
export DISPLAY=:$number
openbox --sm-disable --config-file /dev/null >/dev/null 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >/dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
for _ in $(seq 100); do [[ -S $work/bus ]] && break; sleep 0.1; done

# speech-dispatcher, started by Orca on demand, reads its configuration
# from here.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<END
AddModule "tofile" "sd_generic" "tofile.conf"
DefaultModule tofile
DefaultLanguage "en"
AudioOutputMethod "libao"
END
# The module opens a sound device at start even though it speaks into a
# file: libao's null device.
echo default_driver=null >"$HOME/.libao"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/tofile.conf" <<END
GenericExecuteSynth "echo \'\$DATA\' >>'$work/spoken.txt'; echo \'\$DATA\' | espeak-ng -v \$VOICE --stdin -w '$work/spoken.wav'"
GenericCmdDependency "espeak-ng"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "en"
END
: >"$work/spoken.txt"
: >"$work/orca-said.txt"

# Orca refuses to start beside any other Orca of this user on the machine
# (it asks pgrep), and --replace would SIGKILL every one of them, other
# sessions' and tests' too. This one is alone on its display and buses: it
# is shown no other. Its settings go here, not into the user's.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/pgrep"
chmod 700 "$work/bin/pgrep"
log=$work/orca.debug
PATH="$work/bin:$PATH" orca --user-prefs="$work/orca" --debug-file="$log" >"$work/orca.out" 2>&1 &
pids+=($!)

# Orca has said what the last step made it say once FILE has not grown for
# a second (a limit of 20 s).
settle() {  # file
    local size=-1 now quiet=0
    for _ in $(seq 200); do
        now=$(stat -c %s "$1" 2>/dev/null || echo 0)
        if [[ $now == "$size" ]]; then
            quiet=$((quiet + 1))
            ((quiet < 10)) || return 0
        else
            quiet=0
            size=$now
        fi
        sleep 0.1
    done
}
for _ in $(seq 300); do grep -q "Screen reader on" "$work/spoken.txt" 2>/dev/null && break; sleep 0.1; done
settle "$work/spoken.txt"

cp "$exe" "$work/app/changePin"
cp "$glade" "$work/app/changePin.glade"
printf 'pkcs11=%s\n' "$module" >"$work/app/changePin.conf"
GTK_MODULES=gail:atk-bridge "$work/app/changePin" >"$work/app.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Zelvoro - Ostrimel$' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "the dialog never showed" >&2; exit 1; }

spoken=0
# One step: keys, then what was said until `expect` (a text that must be
# said once the keys are handled; a limit of 30 s) has been, and all is
# quiet again.
step() {  # title, expect, xdotool key names...
    local title=$1 expect=$2 lines
    shift 2
    [[ $# -eq 0 ]] || xdotool key --delay 80 "$@"
    if [[ -n $expect ]]; then
        for _ in $(seq 300); do
            tail -n +"$((spoken + 1))" "$work/spoken.txt" | grep -qF -- "$expect" && break
            sleep 0.1
        done
    fi
    settle "$work/spoken.txt"
    echo "== $title"
    lines=$(grep -c '' "$work/spoken.txt" || true)
    sed -n "$((spoken + 1)),${lines}p" "$work/spoken.txt" | sed 's/^/   /'
    spoken=$lines
}
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window"
step "the dialog opens (PIN attuale:)" "PIN attuale:"
step "Tab (Nuovo PIN:)" "Nuovo PIN:" Tab
step "Tab (Conferma nuovo PIN:)" "Conferma nuovo PIN:" Tab
step "Tab (Esegui)" "Esegui" Tab
step "Alt+S: the unblock page (PUK:)" "PUK:" alt+s
step "Tab (Nuovo PIN:)" "Nuovo PIN:" Tab
step "Tab (Conferma nuovo PIN:)" "Conferma nuovo PIN:" Tab
step "Alt+M: back to the change page (PIN attuale:)" "PIN attuale:" alt+m
step "Shift+Tab: the page's tab" "Cambio PIN" shift+Tab
step "Tab (PIN attuale:)" "PIN attuale:" Tab
step "Return with every field empty: the box" "vuoto" Return
step "Return: the box closes" "PIN attuale:" Return
step "Alt+C: the program ends" "" alt+c
[[ -z ${ORCA_SPEECH_KEEP:-} ]] || echo "kept: $work"
