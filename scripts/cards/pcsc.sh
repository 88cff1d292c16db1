# shellcheck shell=bash
# card.sh's OpenSC kinds (openpgp, pkcs15): an emulated card behind pcscd in
# vpcd's reader or the keypad reader, and the tries and keypad commands.
# Sourced by scripts/card.sh, whose helpers it uses.

# vpcd's channel 0x8C7B: the TCP port its card connects to, in the card's
# own network namespace.
readonly VPCD_PORT=35963
readonly VPCD_DRIVER=/usr/lib/pcsc/drivers/serial/libifdvpcd.so

# What makes a kind: its emulator and the OpenSC settings it needs besides
# the unblock block (whole blocks of opensc.conf). Sets emulator, settings.
pcsc_card() {  # kind
    local cards
    cards=$(dirname "$self")/../tests/cards
    case "$1" in
        openpgp) emulator=$cards/openpgp_card.py settings='' ;;
        # No driver of OpenSC knows this card by its ATR; the default one
        # binds any card, once enabled, and OpenSC then reads its PKCS#15
        # application.
        pkcs15) emulator=$cards/pkcs15_card.py
                settings=$'app default {\n    enable_default_driver = yes;\n}' ;;
        *) return 1 ;;
    esac
    emulator=$(cd -- "$(dirname -- "$emulator")" && pwd -P)/$(basename -- "$emulator")
}

is_pcsc_kind() {
    local emulator settings
    pcsc_card "$1"
}

find_onepin_module() {
    local candidates ma
    mapfile -t candidates < <(modules_named onepin-opensc-pkcs11.so)
    ma=$(multiarch)
    [[ -n "$ma" ]] && candidates+=("/usr/lib/$ma/onepin-opensc-pkcs11.so")
    find_module CARD_ONEPIN_MODULE onepin-opensc-pkcs11.so opensc-pkcs11 "${candidates[@]}"
}

# The block a holder adds to OpenSC's configuration so that an unblock (an
# SO session's C_InitPIN) reaches the card: the file the package ships, and
# docs/opensc.md gives.
unblock_block() {
    local file
    file=$(dirname "$self")/../data/opensc-unblock.conf
    [[ -r "$file" ]] || die "OpenSC's unblock setting is missing: $file"
    cat -- "$file"
}

# First process of the card's namespaces: loopback up, a private /run for
# pcscd's fixed socket, pcscd with the vpcd reader alone, and the card in
# it. Either ending ends the card.
ns_pcsc() {
    local dir=$1 pcsc=$1/pcsc
    ip link set lo up
    mount -t tmpfs -o mode=0755 card-run /run
    mkdir -p /run/pcscd
    # pcscd 2 (Debian 13) asks polkit whether a client may connect, and
    # there is no system bus in here: the socket is the card's own, reached
    # only through this namespace's root, so the check is left out.
    local polkit=()
    if pcscd --help 2>&1 | grep -q -- --disable-polkit; then
        polkit=(--disable-polkit)
    fi
    if [[ -e "$pcsc/pinpad" ]]; then
        # What the keypad reader's driver reads when pcscd loads it.
        export PADREADER_DRIVER=$VPCD_DRIVER PADREADER_KEYS=$pcsc/keypad PADREADER_LOG=$pcsc/keypad.log
    fi
    pcscd -f "${polkit[@]}" -c "$pcsc/reader.conf.d" </dev/null >"$pcsc/pcscd.log" 2>&1 &
    local daemon=$!
    wait_for "$daemon" "pcscd" test -S /run/pcscd/pcscd.comm || exit 1
    # -B: the emulators' shared module is not compiled into the source tree.
    /usr/bin/python3 -B "$(<"$pcsc/emulator")" serve "$pcsc/state" 127.0.0.1 "$VPCD_PORT" "$pcsc/card.log" \
        </dev/null >"$pcsc/emulator.log" 2>&1 &
    local card=$!
    touch "$dir/ns.ready"
    wait -n "$daemon" "$card"
}

pcsc_env() {  # dir: what a client of the card's pcscd needs
    local init
    init=$(pid_in "$1/ns-init.pid")
    export PCSCLITE_CSOCK_NAME="/proc/$init/root/run/pcscd/pcscd.comm"
    export OPENSC_CONF="$1/opensc.conf"
    # OpenSC's notifications want a session bus; without one, GLib would
    # autolaunch one on the display, which outlives the card. A bus that
    # cannot be reached turns them off; the caller's own is kept.
    export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$1/no-session-bus}"
}

pcsc_token_seen() {  # dir module
    pkcs11-tool --module "$2" -T </dev/null 2>/dev/null | grep -q 'token flags'
}

# The keypad reader's driver, built for this card unless CARD_PADREADER_DRIVER
# names one: a plain build with the system's compiler, since pcscd loads it.
build_padreader() {  # output
    local src
    src=$(dirname "$self")/../tests/padreader/padreader.c
    if [[ -n "${CARD_PADREADER_DRIVER:-}" ]]; then
        [[ -f "$CARD_PADREADER_DRIVER" ]] || die "CARD_PADREADER_DRIVER=$CARD_PADREADER_DRIVER does not exist"
        cp -f -- "$CARD_PADREADER_DRIVER" "$1"
        return
    fi
    [[ -r "$src" ]] || die "the keypad reader's source is missing: $src"
    need_tool cc build-essential
    need_tool pkg-config pkg-config
    local cflags
    cflags=$(pkg-config --cflags libpcsclite 2>/dev/null) ||
        die "pcsc-lite's headers not found; install the Debian package 'libpcsclite-dev'"
    # shellcheck disable=SC2086  # pkg-config's flags are words
    cc -std=c99 -D_DEFAULT_SOURCE -O2 -Wall -Wextra -shared -fPIC $cflags -o "$1" "$src" -ldl \
        >"$1.log" 2>&1 || { cat "$1.log" >&2; die "the keypad reader's driver did not build"; }
}

start_pcsc() {
    local kind=$1 dir=$2 label=$3 userpin=$4 sopin=$5 pinpad=$6 emulator settings t
    pcsc_card "$kind"
    [[ -r "$emulator" ]] || die "the emulator of the $kind card is missing: $emulator"
    for t in pcscd:pcscd pkcs11-tool:opensc ip:iproute2 unshare:util-linux; do
        need_tool "${t%%:*}" "${t#*:}"
    done
    [[ -x /usr/bin/python3 ]] || die "/usr/bin/python3 not found; install the Debian package 'python3'"
    [[ -r "$VPCD_DRIVER" ]] || die "$VPCD_DRIVER not found; install the Debian package 'vsmartcard-vpcd'"
    local module
    module=$(find_onepin_module)
    ns_running "$dir" && die "the card of $dir is running; stop it first"

    local pcsc=$dir/pcsc
    mkdir -p "$pcsc/reader.conf.d"
    printf '%s\n' "$emulator" >"$pcsc/emulator"
    local driver=$VPCD_DRIVER name="Virtual PCD"
    rm -f -- "$pcsc/pinpad" "$pcsc/keypad" "$pcsc/keypad.log"
    if [[ -n "$pinpad" ]]; then
        driver=$pcsc/libifdpadreader.so name="Virtual PIN pad"
        build_padreader "$driver"
        touch "$pcsc/pinpad"
        (umask 077 && : >"$pcsc/keypad")
    fi
    # DEVICENAME and CHANNELID are vpcd's, also behind the keypad reader.
    printf 'FRIENDLYNAME "%s"\nDEVICENAME /dev/null:0x%X\nLIBPATH %s\nCHANNELID 0x%X\n' \
        "$name" "$VPCD_PORT" "$driver" "$VPCD_PORT" >"$pcsc/reader.conf.d/vpcd"
    { [[ -z "$settings" ]] || printf '%s\n' "$settings"; } >"$dir/opensc-settings.conf"
    # In OpenSC 0.26 (Debian 13) onepin-opensc-pkcs11.so is a link to
    # opensc-pkcs11.so, which reads opensc-pkcs11's block: without one slot
    # per card there, even the stock settings show an OpenPGP card twice.
    {
        cat "$dir/opensc-settings.conf"
        if [[ -L "$module" ]]; then
            printf 'app opensc-pkcs11 {\n    pkcs11 {\n        slots_per_card = 1;\n        create_slots_for_pins = "user";\n    }\n}\n'
        fi
    } >"$dir/opensc-stock.conf"
    { cat "$dir/opensc-settings.conf"; unblock_block; } >"$dir/opensc.conf"
    if [[ -e "$pcsc/state/state.json" ]]; then
        echo "card.sh: reusing the $kind card in $dir (PINs and counters as last left)" >&2
    else
        /usr/bin/python3 -B "$emulator" init "$pcsc/state" "$label" "$userpin" "$sopin" </dev/null \
            >"$dir/init.log" 2>&1 || { cat "$dir/init.log" >&2; die "the $kind card could not be made"; }
    fi
    rm -f -- "$pcsc/card.log"

    start_namespace "$dir" __ns-pcsc --mount --net --propagation private
    (
        pcsc_env "$dir"
        wait_for "$(pid_in "$dir/ns.pid")" "the $kind card in its reader" pcsc_token_seen "$dir" "$module"
    ) || { cat "$dir/ns.log" "$pcsc/pcscd.log" "$pcsc/emulator.log" >&2 || true;
           stop_namespace "$dir"; die "OpenSC did not see the $kind card"; }
    (
        pcsc_env "$dir"
        echo "export CARD_MODULE=$(q "$module")"
        echo "export CARD_ONEPIN_MODULE=$(q "$module")"
        echo "export OPENSC_CONF=$(q "$OPENSC_CONF")"
        echo "export CARD_OPENSC_STOCK_CONF=$(q "$dir/opensc-stock.conf")"
        echo "export PCSCLITE_CSOCK_NAME=$(q "$PCSCLITE_CSOCK_NAME")"
        [[ -z "$pinpad" ]] || echo "export CARD_PINPAD=1"
        # As pcsc_env, when the file is sourced.
        # shellcheck disable=SC2016  # expanded where the file is sourced
        printf 'export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=%s}"\n' \
            "$(q "$dir/no-session-bus")"
    ) >>"$dir/env.new"
}


# An emulated card's retry counters, from its own memory: OpenSC's default
# driver cannot ask the PKCS#15 card for them, so pkcs11-tool's token flags
# never show a count, and a login to find out would spend or reset one.
cmd_tries() {
    [[ $# -ge 1 && $# -le 2 ]] || usage
    local dir who=${2:-user}
    dir=$(card_dir "$1")
    load_env "$dir"
    [[ "$who" == user || "$who" == so ]] || usage
    local expr
    case "$CARD_KIND" in
        pkcs15) expr='s["pins"]["user" if w == "user" else "puk"]["tries"]' ;;
        openpgp) expr='s["pw1_tries" if w == "user" else "pw3_tries"]' ;;
        *) die "tries: only for a pkcs15 or openpgp card" ;;
    esac
    /usr/bin/python3 -c "import json, sys; s = json.load(open(sys.argv[1])); w = sys.argv[2]; print($expr)" \
        "$dir/pcsc/state/state.json" "$who"
}

# Appends entries to the keypad under the lock the reader takes them with.
keypad_append() {  # file entries...
    local file=$1 fd
    shift
    exec {fd}>>"$file"
    flock "$fd"
    printf '%s\n' "$@" >&"$fd"
    exec {fd}>&-
}

keypad_entry_ok() {
    [[ "$1" =~ ^[0-9]{1,64}$ || "$1" == timeout || "$1" == cancel ]]
}

cmd_keypad() {
    [[ $# -ge 1 ]] || usage
    local dir e
    dir=$(card_dir "$1")
    shift
    load_env "$dir"
    [[ -e "$dir/pcsc/pinpad" ]] || die "keypad: $dir holds no card in a keypad reader (start --pinpad)"
    need_tool flock util-linux
    for e in "$@"; do
        keypad_entry_ok "$e" || die "keypad: an entry is digits, timeout or cancel"
    done
    if [[ $# -gt 0 ]]; then
        keypad_append "$dir/pcsc/keypad" "$@"
        return
    fi
    # The prompt: one PIN a line, as the reader asks for them.
    local prompt=1
    [[ -t 0 ]] || prompt=''
    while :; do
        [[ -z "$prompt" ]] || printf 'keypad (digits, timeout or cancel; Ctrl+D ends): ' >&2
        IFS= read -r -s e || break
        [[ -z "$prompt" ]] || printf '\n' >&2
        [[ -n "$e" ]] || continue
        if keypad_entry_ok "$e"; then
            keypad_append "$dir/pcsc/keypad" "$e"
        else
            echo "keypad: digits only (or timeout, cancel)" >&2
        fi
    done
    e=''
}
