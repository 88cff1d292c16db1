#!/usr/bin/env bash
# A software smart card for tests and the demo, made fresh in a directory of
# its own. Three kinds:
#
#   softhsm       one SoftHSM2 token, served by "p11-kit server" so that a
#                 client sees only that token through p11-kit-client.so
#                 (SoftHSM2 seen directly always adds a free, uninitialised
#                 token, and changePin wants exactly one card). Never locks.
#   opencryptoki  the opencryptoki soft token and its slot daemon, in a
#                 private mount, IPC and pid namespace: the daemon's fixed
#                 system paths (/run, /etc/opencryptoki, /var/lib/opencryptoki,
#                 /var/log/opencryptoki, /dev/shm) are the card's own there.
#                 Clients load libopencryptoki.so directly, run through
#                 "card.sh exec". Three wrong PINs lock; PINs of 4..8 chars.
#   tpm           tpm2-pkcs11 on a software TPM (swtpm) with its resource
#                 manager (tpm2-abrmd on a private D-Bus bus), in a private
#                 network and pid namespace so its fixed loopback ports are
#                 the card's own; served by "p11-kit server" like softhsm
#                 (the module always adds an empty token). Three failed
#                 logins of the user or the SO lock both.
#   openpgp       an OpenPGP card 3.4 of our own (tests/cards/openpgp_card.py)
#                 in vsmartcard's virtual reader, behind pcscd, seen through
#                 OpenSC's onepin-opensc-pkcs11.so: user PIN (6..127 bytes)
#                 and Admin PIN, the SO PIN (8..127), three tries each.
#   pkcs15        an ISO 7816-4 card of our own with a PKCS#15 application
#                 (tests/cards/pkcs15_card.py), the same way: a user PIN and
#                 its PUK (4..8 bytes each), three tries each, no SO PIN.
#                 OpenSC binds it with its default driver only, which its
#                 configuration must enable. C_Login as SO takes any PUK;
#                 C_InitPIN presents it to the card.
#
# The OpenSC kinds take --pinpad: the card then sits in an emulated reader
# with a keypad (tests/padreader/padreader.c, built here against pcsc-lite's
# headers), a pcscd driver around vpcd's that answers the PIN commands of
# CCID readers with what "card.sh keypad" typed. OpenSC sees the keypad and
# gives the token CKF_PROTECTED_AUTHENTICATION_PATH; a PIN given to the
# module still goes to the card as before.
#
# The OpenSC kinds run the emulator, pcscd and its vpcd reader in a private
# mount, network and pid namespace (pcscd always binds /run/pcscd, vpcd its
# fixed port); clients outside reach that pcscd through the namespace's
# root in /proc, so the program itself runs outside. A kind there is an
# emulator (init and serve, see tests/cards/vpcd.py), the OpenSC settings it
# needs and the module; see pcsc_card below. The OpenSC configuration the
# card's clients get (OPENSC_CONF) holds those settings and the unblock
# block docs/opensc.md tells holders to add; DIR/opensc-stock.conf the same
# without the unblock block.
#
#   card.sh start [--kind K] [--pinpad] DIR LABEL USERPIN SOPIN
#                         make the card (softhsm reuses a token of that label),
#                         start its services, write and print DIR/env
#   card.sh exec DIR CMD [ARGS...]
#                         run CMD where the card is visible: DIR/env exported,
#                         and inside the card's namespaces where it has them
#   card.sh stop DIR      stop everything the card started
#   card.sh check DIR PIN [user|so]
#                         does PIN log in? asked of pkcs11-tool
#   card.sh flags DIR     the token flags as pkcs11-tool -T shows them
#   card.sh lockout-count DIR   (tpm) the TPM's failed-authorisation count
#   card.sh tries DIR [user|so] (pkcs15, openpgp) the tries left, as the
#                         card counts them in its own memory (OpenSC cannot
#                         ask the PKCS#15 card for them; the OpenPGP card's
#                         PUK is its Admin PIN)
#   card.sh keypad DIR [ENTRY...]
#                         (--pinpad) types on the reader's keypad: each ENTRY
#                         answers one PIN the reader asks for, in order:
#                         digits, "timeout" or "cancel". Without ENTRY, a
#                         prompt on the terminal takes them a line each,
#                         unechoed, until end of input.
#   card.sh clear-lockout DIR   (tpm) reset the TPM's lockout
#
# DIR/env (bash-sourceable) exports CARD_KIND, CARD_DIR, CARD_LABEL and
# CARD_MODULE, the module the program must be configured with, and what a
# client of that module needs (P11_KIT_SERVER_ADDRESS for softhsm and tpm).
#
# The OpenSC kinds also export OPENSC_CONF, PCSCLITE_CSOCK_NAME,
# CARD_OPENSC_STOCK_CONF and, unless one is set, a DBUS_SESSION_BUS_ADDRESS
# that reaches no bus.
#
# check exits 0 "login ok", 1 "login refused: CKR_..." (the token rejected
# the PIN; the code says whether as incorrect or as locked), 2 on any other
# failure (server down, no such token, ...), so a test that expects a
# refusal cannot pass because the card is broken.
#
# With CARD_OWNER_PID set, start also leaves a watcher that stops the card
# when that process ends, so a test binary that crashes leaves nothing
# running. Module paths can be forced with CARD_SOFTHSM_MODULE,
# CARD_CLIENT_MODULE, CARD_OCK_MODULE and CARD_TPM2_MODULE.
#
# The PINs only ever go to the token tools (softhsm2-util, pkcs11-tool,
# tpm2_ptool, an emulator's init) as arguments; nothing here writes them to
# a file (an emulator keeps them in its card state, as a card does), and no
# long-running process gets them.
set -euo pipefail

# Upper bounds only; under a loaded machine (ctest -j) a service can be slow.
readonly SERVER_WAIT_TENTHS=300   # 30 s for a socket or a service to appear
# Inside the TPM card's own network namespace, so fixed ports cannot clash.
readonly TPM_PORT=2321            # swtpm's control channel is TPM_PORT + 1
# The soft token of an opencryptoki made fresh has this SO PIN.
readonly OCK_FACTORY_SO_PIN=87654321
# vpcd's channel 0x8C7B: the TCP port its card connects to, in the card's
# own network namespace.
readonly VPCD_PORT=35963
readonly VPCD_DRIVER=/usr/lib/pcsc/drivers/serial/libifdvpcd.so

self=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd -P)/$(basename -- "${BASH_SOURCE[0]}")

die() {
    printf 'card.sh: %s\n' "$*" >&2
    exit 2
}

usage() {
    cat >&2 <<'EOF'
usage: card.sh start [--kind softhsm|opencryptoki|tpm|openpgp|pkcs15] [--pinpad] DIR LABEL USERPIN SOPIN
       card.sh exec DIR CMD [ARGS...]
       card.sh stop DIR
       card.sh check DIR PIN [user|so]
       card.sh flags DIR
       card.sh lockout-count DIR
       card.sh tries DIR [user|so]
       card.sh keypad DIR [ENTRY...]
       card.sh clear-lockout DIR
EOF
    exit 2
}

need_tool() {  # tool debian-package
    command -v "$1" >/dev/null 2>&1 ||
        die "$1 not found; install the Debian package '$2' (apt-get install $2)"
}

multiarch() {
    if command -v dpkg-architecture >/dev/null 2>&1; then
        dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null && return
    fi
    if command -v gcc >/dev/null 2>&1; then
        gcc -print-multiarch 2>/dev/null && return
    fi
    return 0
}

# forced-path-variable description package candidates...
find_module() {
    local forced=$1 what=$2 package=$3 c
    shift 3
    if [[ -n "${!forced:-}" ]]; then
        [[ -f "${!forced}" ]] || die "$forced=${!forced} does not exist"
        printf '%s\n' "${!forced}"
        return
    fi
    for c in "$@"; do
        if [[ "$c" == /* && -f "$c" ]]; then
            printf '%s\n' "$c"
            return
        fi
    done
    die "$what not found; install the Debian package '$package'"
}

p11_module_dirs() {
    local ma dir
    if command -v pkg-config >/dev/null 2>&1; then
        dir=$(pkg-config --variable=p11_module_path p11-kit-1 2>/dev/null || true)
        [[ -n "$dir" ]] && printf '%s\n' "$dir"
    fi
    ma=$(multiarch)
    [[ -n "$ma" ]] && printf '%s\n' "/usr/lib/$ma/pkcs11"
    printf '%s\n' /usr/lib64/pkcs11 /usr/lib/pkcs11 /usr/local/lib/pkcs11 /usr/lib/*/pkcs11
}

find_softhsm_module() {
    local ma candidates=() c
    ma=$(multiarch)
    # The package registers its module with p11-kit; that entry is the most
    # reliable hint of where this distribution put it.
    local reg=/usr/share/p11-kit/modules/softhsm2.module
    if [[ -r "$reg" ]]; then
        c=$(sed -n 's/^[[:space:]]*module:[[:space:]]*//p' "$reg" | head -n 1)
        [[ -n "$c" ]] && candidates+=("$c")
    fi
    [[ -n "$ma" ]] && candidates+=("/usr/lib/$ma/softhsm/libsofthsm2.so")
    candidates+=(/usr/lib/softhsm/libsofthsm2.so
                 /usr/lib64/softhsm/libsofthsm2.so
                 /usr/local/lib/softhsm/libsofthsm2.so)
    find_module CARD_SOFTHSM_MODULE "SoftHSM2 module libsofthsm2.so" \
        softhsm2 "${candidates[@]}"
}

modules_named() {  # file-name: the candidates in every p11-kit module directory
    local d
    while read -r d; do
        printf '%s\n' "$d/$1"
    done < <(p11_module_dirs)
}

find_client_module() {
    local candidates
    mapfile -t candidates < <(modules_named p11-kit-client.so)
    find_module CARD_CLIENT_MODULE p11-kit-client.so p11-kit-modules "${candidates[@]}"
}

find_ock_module() {
    local candidates ma
    mapfile -t candidates < <(modules_named libopencryptoki.so)
    ma=$(multiarch)
    [[ -n "$ma" ]] && candidates+=("/usr/lib/$ma/opencryptoki/libopencryptoki.so.0")
    find_module CARD_OCK_MODULE libopencryptoki.so opencryptoki "${candidates[@]}"
}

find_tpm2_module() {
    local candidates
    mapfile -t candidates < <(modules_named libtpm2_pkcs11.so)
    candidates+=(/usr/lib/*/libtpm2_pkcs11.so.1)
    find_module CARD_TPM2_MODULE libtpm2_pkcs11.so libtpm2-pkcs11-1 "${candidates[@]}"
}

# Token labels go into a PKCS#11 URI; anything but unreserved characters
# must be percent-encoded there.
uri_encode() {
    local s=$1 out='' ch i hex
    local LC_ALL=C
    for ((i = 0; i < ${#s}; i++)); do
        ch=${s:i:1}
        case "$ch" in
            [A-Za-z0-9._~-]) out+=$ch ;;
            *) printf -v hex '%%%02X' "'$ch"; out+=$hex ;;
        esac
    done
    printf '%s\n' "$out"
}

abs_dir() {
    mkdir -p -- "$1"
    (cd -- "$1" && pwd -P)
}

# Quote for a file that bash sources.
q() {
    printf '%q' "$1"
}

# True if PID is alive (not a zombie) and one of its arguments is exactly
# WORD; a bare kill -0 could hit an unrelated process that reused the pid.
running_with() {
    local pid=$1 word=$2 stat
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ "${stat%% *}" != Z ]] || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$word"
}

pid_in() {  # file: its pid, or nothing
    if [[ -r "$1" ]]; then
        cat -- "$1" 2>/dev/null || true
    fi
}

# Sends SIG to PID if it still runs with WORD, then waits up to 5 s for it.
stop_pid() {  # pid word signal
    local pid=$1 word=$2 sig=$3 i
    running_with "$pid" "$word" || return 0
    kill "-$sig" "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        running_with "$pid" "$word" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        running_with "$pid" "$word" || return 0
        sleep 0.1
    done
    echo "card.sh: process $pid did not end" >&2
    return 1
}

# Waits until the command succeeds; false after the wait or once PID ended.
wait_for() {  # pid what command...
    local pid=$1 what=$2 i
    shift 2
    for ((i = 0; i < ${WAIT_TENTHS:-SERVER_WAIT_TENTHS}; i++)); do
        "$@" && return 0
        [[ -z "$pid" ]] || kill -0 "$pid" 2>/dev/null || { echo "card.sh: $what: the service ended" >&2; return 1; }
        sleep 0.1
    done
    echo "card.sh: $what: not ready within $((${WAIT_TENTHS:-SERVER_WAIT_TENTHS} / 10)) s" >&2
    return 1
}

# The address as the server announced it: it escapes the socket path the
# way the client module unescapes it (a space or % in DIR would break a
# hand-built one).
server_address() {
    sed -n 's/^P11_KIT_SERVER_ADDRESS=\([^;]*\);.*/\1/p' "$1/server.log" 2>/dev/null |
        head -n 1 | grep .
}

server_ready() {
    [[ -S "$1/p11.sock" ]] && server_address "$1" >/dev/null
}

# --- softhsm -----------------------------------------------------------------

# Exact label match against softhsm2-util's slot listing (labels are
# space padded to 32 bytes there).
token_exists() {
    local label=$1
    softhsm2-util --show-slots 2>/dev/null |
        sed -n 's/^[[:space:]]*Label:[[:space:]]\{0,\}//p' |
        sed 's/[[:space:]]*$//' |
        grep -qxF -- "$label"
}

start_softhsm() {
    local dir=$1 label=$2 userpin=$3 sopin=$4 pin
    # SoftHSM2 would otherwise fall back to prompting on the terminal.
    for pin in "$userpin" "$sopin"; do
        ((${#pin} >= 4 && ${#pin} <= 255)) || die "SoftHSM2 takes PINs of 4..255 bytes only"
    done
    need_tool softhsm2-util softhsm2
    need_tool p11-kit p11-kit
    local softhsm client
    softhsm=$(find_softhsm_module)
    client=$(find_client_module)

    mkdir -p "$dir/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
        "$dir/tokens" >"$dir/softhsm2.conf"
    export SOFTHSM2_CONF="$dir/softhsm2.conf"

    if token_exists "$label"; then
        echo "card.sh: reusing token '$label' in $dir (PINs as last left)" >&2
    else
        softhsm2-util --init-token --free --label "$label" \
            --so-pin "$sopin" --pin "$userpin" </dev/null >"$dir/init.log" 2>&1 ||
            { cat "$dir/init.log" >&2; die "softhsm2-util could not initialise token '$label'"; }
    fi

    local sock="$dir/p11.sock" pid
    pid=$(pid_in "$dir/server.pid")
    if ! running_with "$pid" "$sock"; then
        rm -f -- "$sock" "$dir/server.pid"
        # Foreground mode so $! is the server itself; output to a file so the
        # server never holds the caller's stdout (e.g. a $(...) capture) open.
        p11-kit server -f -n "$sock" --provider "$softhsm" \
            "pkcs11:token=$(uri_encode "$label")" \
            </dev/null >"$dir/server.log" 2>&1 &
        pid=$!
        printf '%s\n' "$pid" >"$dir/server.pid"
        if ! wait_for "$pid" "p11-kit server on $sock" server_ready "$dir"; then
            cat "$dir/server.log" >&2 || true
            stop_pid "$pid" "$sock" TERM || true
            rm -f -- "$dir/server.pid"
            die "p11-kit server did not start (log: $dir/server.log)"
        fi
    fi

    local address
    address=$(server_address "$dir") || address="unix:path=$sock"
    {
        echo "export CARD_MODULE=$(q "$client")"
        echo "export SOFTHSM2_CONF=$(q "$SOFTHSM2_CONF")"
        echo "export P11_KIT_SERVER_ADDRESS=$(q "$address")"
        echo "export P11_KIT_SERVER_PID=$(q "$pid")"
        echo "export CARD_SOFTHSM_MODULE=$(q "$softhsm")"
        echo "export CARD_CLIENT_MODULE=$(q "$client")"
    } >>"$dir/env.new"
}

stop_softhsm() {
    local dir=$1
    stop_pid "$(pid_in "$dir/server.pid")" "$dir/p11.sock" TERM
    rm -f -- "$dir/server.pid" "$dir/p11.sock"
}

# --- the namespaced kinds ------------------------------------------------------

# The card's namespaces are held by "unshare --fork --kill-child": killing
# that one process kills the first process inside, and with it every
# process of the card's pid namespace. Its pid is in DIR/ns.pid; the pid of
# the first process inside (to enter the namespaces) in DIR/ns-init.pid.
ns_running() {
    running_with "$(pid_in "$1/ns.pid")" "$1"
}

start_namespace() {  # dir ns-entry-point unshare-options...
    local dir=$1 entry=$2 pid init i
    shift 2
    rm -f -- "$dir/ns.pid" "$dir/ns-init.pid" "$dir/ns.ready"
    unshare "$@" --fork --pid --kill-child -- /bin/bash "$self" "$entry" "$dir" \
        </dev/null >"$dir/ns.log" 2>&1 &
    pid=$!
    disown "$pid" # not a job of this shell: its end is no news here
    printf '%s\n' "$pid" >"$dir/ns.pid"
    init=''
    for ((i = 0; i < SERVER_WAIT_TENTHS; i++)); do
        init=$(tr -d ' ' <"/proc/$pid/task/$pid/children" 2>/dev/null) || true
        [[ -z "$init" ]] || break
        sleep 0.1
    done
    [[ -n "$init" ]] || { stop_namespace "$dir"; die "the card's namespace did not start"; }
    printf '%s\n' "$init" >"$dir/ns-init.pid"
    if ! wait_for "$pid" "the card's services" test -e "$dir/ns.ready"; then
        cat "$dir/ns.log" >&2 || true
        stop_namespace "$dir"
        die "the card's services did not start (log: $dir/ns.log)"
    fi
}

stop_namespace() {
    local dir=$1
    stop_pid "$(pid_in "$dir/ns.pid")" "$dir" KILL
    # The first process inside dies with unshare; this only covers an
    # unshare that was itself killed before it could pass that on.
    stop_pid "$(pid_in "$dir/ns-init.pid")" "$dir" KILL
    rm -f -- "$dir/ns.pid" "$dir/ns-init.pid" "$dir/ns.ready"
}

# Runs a command inside the card's namespaces. setpriv makes it die with
# nsenter, so whoever waits for (or kills) this process has the whole run.
in_namespace() {  # dir nsenter-options -- command...
    local dir=$1 init
    shift
    init=$(pid_in "$dir/ns-init.pid")
    running_with "$init" "$dir" || die "the card of $dir is not running"
    local opts=()
    while [[ $# -gt 0 && "$1" != -- ]]; do
        opts+=("$1")
        shift
    done
    shift
    exec nsenter -t "$init" "${opts[@]}" -- setpriv --pdeathsig KILL -- "$@"
}

# --- opencryptoki --------------------------------------------------------------

ock_socket_ready() {  # the slot daemon's socket, where 3.8 or 3.23 puts it
    [[ -S /run/pkcsslotd.socket || -S /run/opencryptoki/pkcsslotd.socket ]]
}

# First process of the card's namespaces: the system paths the slot daemon
# insists on become the card's own, then the daemon runs until the card is
# stopped.
ns_opencryptoki() {
    local dir=$1 ock=$1/ock
    mount -t tmpfs -o mode=0755 card-run /run
    mkdir -p /run/lock/opencryptoki
    chgrp pkcs11 /run/lock/opencryptoki
    chmod 0770 /run/lock/opencryptoki
    # The soft token keeps its state in POSIX shared memory as well, which
    # an IPC namespace does not separate.
    mount -t tmpfs -o mode=1777 card-shm /dev/shm
    mount --bind "$ock/etc" /etc/opencryptoki
    mount --bind "$ock/lib" /var/lib/opencryptoki
    if [[ ! -d /var/log/opencryptoki ]]; then
        # No mount point on this machine: a private /var/log gives one.
        mount -t tmpfs -o mode=0755 card-log /var/log
        mkdir /var/log/opencryptoki
    fi
    mount --bind "$ock/log" /var/log/opencryptoki
    local slotd
    if getent passwd pkcsslotd >/dev/null; then
        # opencryptoki 3.23 (Debian 13): started as root, the daemon drops to
        # its own user and runs itself again without -f, in the background,
        # so the wait below would see it end. Started as that user it stays.
        # Its socket lives in a directory it expects to find.
        install -d -m 0710 -o pkcsslotd -g pkcs11 /run/opencryptoki
        setpriv --reuid=pkcsslotd --regid=pkcs11 --init-groups -- pkcsslotd -f &
        slotd=$!
    else
        # opencryptoki 3.8 (Debian 12): runs as root, socket in /run.
        pkcsslotd -f &
        slotd=$!
    fi
    wait_for "$slotd" "pkcsslotd" ock_socket_ready || exit 1
    touch "$dir/ns.ready"
    wait "$slotd"
}

ock_tool() {  # dir pkcs11-tool-args...: pkcs11-tool on the card, its output in DIR/init.log
    local dir=$1
    shift
    local module
    module=$(find_ock_module)
    (in_namespace "$dir" --mount --ipc --pid -- pkcs11-tool --module "$module" "$@") \
        </dev/null >>"$dir/init.log" 2>&1
}

# The soft token's own way: initialise with the factory SO PIN, give the
# SO its PIN, then the SO sets the user PIN.
make_ock_token() {  # dir label userpin sopin
    local dir=$1 label=$2 userpin=$3 sopin=$4
    ock_tool "$dir" --init-token --label "$label" --so-pin "$OCK_FACTORY_SO_PIN" || return 1
    if [[ "$sopin" != "$OCK_FACTORY_SO_PIN" ]]; then
        ock_tool "$dir" --login --login-type so --so-pin "$OCK_FACTORY_SO_PIN" \
            --change-pin --new-pin "$sopin" || return 1
    fi
    ock_tool "$dir" --init-pin --login --login-type so --so-pin "$sopin" --new-pin "$userpin"
}

start_opencryptoki() {
    local dir=$1 label=$2 userpin=$3 sopin=$4 pin
    for pin in "$userpin" "$sopin"; do
        ((${#pin} >= 4 && ${#pin} <= 8)) || die "the opencryptoki soft token takes PINs of 4..8 characters only"
    done
    ((${#label} <= 32)) || die "token label longer than 32 bytes: $label"
    need_tool pkcsslotd opencryptoki
    need_tool pkcs11-tool opensc
    need_tool unshare util-linux
    need_tool nsenter util-linux
    need_tool setpriv util-linux
    getent group pkcs11 >/dev/null || die "no group pkcs11; install the Debian package 'opencryptoki'"
    local module
    module=$(find_ock_module)
    ns_running "$dir" && die "the card of $dir is running; stop it first"

    local ock=$dir/ock fresh=''
    if [[ ! -e "$ock/lib/swtok/NVTOK.DAT" ]]; then
        fresh=1
        rm -rf -- "$ock"
        mkdir -p "$ock/etc" "$ock/lib/swtok/TOK_OBJ" "$ock/log"
        # One slot, the soft token: exactly one card.
        printf 'version opencryptoki-3.1\n\nslot 0\n{\nstdll = libpkcs11_sw.so\n}\n' \
            >"$ock/etc/opencryptoki.conf"
        chgrp -R pkcs11 "$ock"
        chmod 0770 "$ock/etc" "$ock/lib" "$ock/lib/swtok" "$ock/lib/swtok/TOK_OBJ" "$ock/log"
        chmod 0640 "$ock/etc/opencryptoki.conf"
    fi

    # opencryptoki 3.23 refuses C_Initialize (CKR_GENERAL_ERROR) without its
    # policy's key strengths beside the configuration; 3.8 has no such file.
    if [[ -f /etc/opencryptoki/strength.conf && ! -e "$ock/etc/strength.conf" ]]; then
        cp -- /etc/opencryptoki/strength.conf "$ock/etc/strength.conf"
        chgrp pkcs11 "$ock/etc/strength.conf"
        chmod 0640 "$ock/etc/strength.conf"
    fi

    start_namespace "$dir" __ns-opencryptoki --mount --ipc --propagation private --mount-proc
    if [[ -n "$fresh" ]]; then
        : >"$dir/init.log"
        if ! make_ock_token "$dir" "$label" "$userpin" "$sopin"; then
            cat "$dir/init.log" >&2
            stop_namespace "$dir"
            rm -rf -- "$ock"
            die "pkcs11-tool could not make the opencryptoki token '$label'"
        fi
    else
        echo "card.sh: reusing the opencryptoki token in $dir (PINs as last left)" >&2
    fi
    echo "export CARD_MODULE=$(q "$module")" >>"$dir/env.new"
}

# --- tpm -----------------------------------------------------------------------

tpm_env() {  # dir: the variables that reach the TPM through its resource manager
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/tpm/bus"
    export TPM2TOOLS_TCTI=tabrmd:bus_type=session
    export TPM2_PKCS11_TCTI=tabrmd:bus_type=session
    export TPM2_PKCS11_STORE="$1/tpm/store"
}

tpm_answers() {
    tpm2_getcap properties-fixed >/dev/null 2>&1
}

# First process of the card's namespaces: loopback up, the software TPM on
# its fixed ports, a bus of its own and the resource manager on it. Once
# the token exists (made from outside by card.sh start), the p11-kit server
# that shows that token alone. Any service that ends ends the card.
ns_tpm() {
    local dir=$1 tpm=$1/tpm label
    ip link set lo up
    swtpm socket --tpm2 --tpmstate "dir=$tpm/state" --flags not-need-init,startup-clear \
        --server "type=tcp,port=$TPM_PORT,bindaddr=127.0.0.1" \
        --ctrl "type=tcp,port=$((TPM_PORT + 1)),bindaddr=127.0.0.1" \
        --log "file=$tpm/swtpm.log" </dev/null &
    local swtpm=$!
    dbus-daemon --session --address="unix:path=$tpm/bus" --nofork --nopidfile </dev/null &
    local bus=$!
    tpm_env "$dir"
    wait_for "$bus" "dbus-daemon" test -S "$tpm/bus" || exit 1
    tpm2-abrmd --session --allow-root --tcti="swtpm:host=127.0.0.1,port=$TPM_PORT" </dev/null &
    local abrmd=$!
    wait_for "$abrmd" "tpm2-abrmd" tpm_answers || exit 1
    touch "$dir/ns.ready"

    # card.sh start makes the token meanwhile; that takes a few seconds.
    WAIT_TENTHS=1200 wait_for "$abrmd" "the TPM token" test -e "$tpm/token.ready" || exit 1
    label=$(<"$tpm/label")
    p11-kit server -f -n "$dir/p11.sock" --provider "$(find_tpm2_module)" \
        "pkcs11:token=$(uri_encode "$label")" </dev/null >"$dir/server.log" 2>&1 &
    local server=$!
    wait -n "$swtpm" "$bus" "$abrmd" "$server"
}

start_tpm() {
    local dir=$1 label=$2 userpin=$3 sopin=$4 t
    [[ -n "$userpin" && -n "$sopin" ]] || die "empty PIN"
    for t in swtpm:swtpm tpm2-abrmd:tpm2-abrmd dbus-daemon:dbus tpm2_ptool:libtpm2-pkcs11-tools \
             tpm2_getcap:tpm2-tools tpm2_dictionarylockout:tpm2-tools p11-kit:p11-kit \
             ip:iproute2 unshare:util-linux; do
        need_tool "${t%%:*}" "${t#*:}"
    done
    local module client
    module=$(find_tpm2_module)
    client=$(find_client_module)
    ns_running "$dir" && die "the card of $dir is running; stop it first"

    local tpm=$dir/tpm fresh=''
    if [[ ! -e "$tpm/token.ready" ]]; then
        fresh=1
        rm -rf -- "$tpm"
        mkdir -p "$tpm/state" "$tpm/store"
    fi
    rm -f -- "$dir/p11.sock" "$dir/server.log" "$tpm/bus"
    printf '%s\n' "$label" >"$tpm/label"

    start_namespace "$dir" __ns-tpm --net
    if [[ -n "$fresh" ]]; then
        (
            tpm_env "$dir"
            tpm2_ptool init --path "$tpm/store" &&
                tpm2_ptool addtoken --pid 1 --path "$tpm/store" --label "$label" \
                    --userpin "$userpin" --sopin "$sopin"
        ) </dev/null >"$dir/init.log" 2>&1 ||
            { cat "$dir/init.log" >&2; stop_namespace "$dir"; rm -rf -- "$tpm";
              die "tpm2_ptool could not make the TPM token '$label'"; }
        touch "$tpm/token.ready"
    else
        echo "card.sh: reusing the TPM token in $dir (PINs and lockout as last left)" >&2
    fi
    if ! wait_for "$(pid_in "$dir/ns.pid")" "p11-kit server on $dir/p11.sock" server_ready "$dir"; then
        cat "$dir/ns.log" "$dir/server.log" >&2 || true
        stop_namespace "$dir"
        die "p11-kit server did not start"
    fi
    {
        echo "export CARD_MODULE=$(q "$client")"
        echo "export P11_KIT_SERVER_ADDRESS=$(q "$(server_address "$dir")")"
        echo "export CARD_CLIENT_MODULE=$(q "$client")"
        echo "export CARD_TPM2_MODULE=$(q "$module")"
    } >>"$dir/env.new"
}

# --- the OpenSC kinds: an emulated card behind pcscd --------------------------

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

# --- commands ------------------------------------------------------------------

card_kind() {  # dir
    local kind=softhsm
    [[ -r "$1/kind" ]] && kind=$(<"$1/kind")
    printf '%s\n' "$kind"
}

start_watch() {  # dir owner-pid
    local dir=$1 owner=$2
    [[ "$owner" =~ ^[0-9]+$ ]] || die "CARD_OWNER_PID=$owner is not a process id"
    # tail only waits; the stop runs once the owner has gone, for any reason.
    # A session of its own: the watcher outlives a killed process group, and
    # stop_watch ends it with its tail as one group.
    # shellcheck disable=SC2016  # expanded by the watcher's own shell
    CARD_STOPPED_BY_WATCH=1 setsid /bin/bash -c \
        'tail --pid="$1" -f /dev/null; exec "$2" stop "$3"' card-watch "$owner" "$self" "$dir" \
        </dev/null >/dev/null 2>&1 &
    printf '%s\n' "$!" >"$dir/watch.pid"
}

stop_watch() {  # dir
    local pid i
    pid=$(pid_in "$1/watch.pid")
    running_with "$pid" card-watch || return 0
    kill -TERM -- "-$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        running_with "$pid" card-watch || return 0
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
}

cmd_start() {
    local kind=softhsm pinpad=''
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --kind) [[ $# -ge 2 ]] || usage; kind=$2; shift 2 ;;
            --kind=*) kind=${1#--kind=}; shift ;;
            --pinpad) pinpad=1; shift ;;
            *) break ;;
        esac
    done
    [[ $# -eq 4 ]] || usage
    [[ -z "$pinpad" ]] || is_pcsc_kind "$kind" || die "--pinpad: only for the openpgp and pkcs15 kinds"
    local dir label=$2 userpin=$3 sopin=$4
    [[ -n "$label" ]] || die "empty token label"
    ((${#label} <= 32)) || die "token label longer than 32 bytes: $label"
    dir=$(abs_dir "$1")
    if [[ -r "$dir/kind" && "$(card_kind "$dir")" != "$kind" ]]; then
        die "$dir holds a $(card_kind "$dir") card, not $kind"
    fi

    rm -f -- "$dir/env.new"
    # A start that fails half-way stops what it had started.
    trap 'rc=$?; ((rc == 0)) || CARD_STOPPED_BY_WATCH=1 cmd_stop "$dir" || true; exit "$rc"' EXIT
    {
        echo "export CARD_KIND=$(q "$kind")"
        echo "export CARD_DIR=$(q "$dir")"
        echo "export CARD_LABEL=$(q "$label")"
    } >"$dir/env.new"
    case "$kind" in
        softhsm) start_softhsm "$dir" "$label" "$userpin" "$sopin" ;;
        opencryptoki) printf '%s\n' "$kind" >"$dir/kind"; start_opencryptoki "$dir" "$label" "$userpin" "$sopin" ;;
        tpm) printf '%s\n' "$kind" >"$dir/kind"; start_tpm "$dir" "$label" "$userpin" "$sopin" ;;
        *)
            is_pcsc_kind "$kind" || die "unknown card kind '$kind' (softhsm, opencryptoki, tpm, openpgp or pkcs15)"
            printf '%s\n' "$kind" >"$dir/kind"
            start_pcsc "$kind" "$dir" "$label" "$userpin" "$sopin" "$pinpad"
            ;;
    esac
    printf '%s\n' "$kind" >"$dir/kind"
    mv -f -- "$dir/env.new" "$dir/env"
    if [[ -n "${CARD_OWNER_PID:-}" ]]; then
        stop_watch "$dir"
        start_watch "$dir" "$CARD_OWNER_PID"
    fi
    trap - EXIT
    cat "$dir/env"
}

cmd_stop() {
    [[ $# -eq 1 ]] || usage
    [[ -d "$1" ]] || return 0
    local dir rc=0
    dir=$(cd -- "$1" && pwd -P)
    if [[ -z "${CARD_STOPPED_BY_WATCH:-}" ]]; then
        stop_watch "$dir"
    fi
    rm -f -- "$dir/watch.pid"
    case "$(card_kind "$dir")" in
        softhsm) stop_softhsm "$dir" || rc=1 ;;
        opencryptoki) stop_namespace "$dir" || rc=1 ;;
        tpm) stop_namespace "$dir" || rc=1; rm -f -- "$dir/p11.sock" "$dir/tpm/bus" ;;
        *) stop_namespace "$dir" || rc=1 ;;
    esac
    return "$rc"
}

load_env() {  # dir: checks that the card runs and exports its env
    [[ -r "$1/env" ]] || die "no card in $1 (run: card.sh start $1 ...)"
    # shellcheck source=/dev/null
    source "$1/env"
    case "$CARD_KIND" in
        softhsm) running_with "$(pid_in "$1/server.pid")" "$1/p11.sock" ||
                     die "the card server of $1 is not running" ;;
        *) ns_running "$1" || die "the card of $1 is not running" ;;
    esac
}

cmd_exec() {
    [[ $# -ge 2 ]] || usage
    local dir
    [[ -d "$1" ]] || die "no card in $1"
    dir=$(cd -- "$1" && pwd -P)
    shift
    load_env "$dir"
    case "$CARD_KIND" in
        opencryptoki) in_namespace "$dir" --mount --ipc --pid -- "$@" ;;
        *) exec "$@" ;;
    esac
}

card_dir() {
    [[ -d "$1" ]] || die "no card in $1"
    (cd -- "$1" && pwd -P)
}

cmd_check() {
    [[ $# -eq 2 || $# -eq 3 ]] || usage
    local dir pin=$2 who=${3:-user}
    [[ "$who" == user || "$who" == so ]] || usage
    need_tool pkcs11-tool opensc
    dir=$(card_dir "$1")
    load_env "$dir"

    local args=(--module "$CARD_MODULE" --login)
    # An emulated card is alone in its reader, and OpenSC names its token
    # itself ("OpenPGP card (User PIN)"): pkcs11-tool takes the one there.
    is_pcsc_kind "$CARD_KIND" || args+=(--token-label "$CARD_LABEL")
    if [[ "$who" == so ]]; then
        # The SO may only log in on a read-write session.
        args+=(--session-rw --login-type so --so-pin "$pin")
    else
        args+=(--pin "$pin")
    fi
    local out rc=0 code
    # stdin from /dev/null: pkcs11-tool prompts when it dislikes a PIN argument.
    out=$("$self" exec "$dir" pkcs11-tool "${args[@]}" -O </dev/null 2>&1) || rc=$?
    if ((rc == 0)); then
        echo "login ok"
        return 0
    fi
    code=$(grep -oE 'CKR_PIN_(INCORRECT|LOCKED|LEN_RANGE|INVALID)' <<<"$out" | head -n 1) || true
    if [[ -n "$code" ]]; then
        echo "login refused: $code"
        return 1
    fi
    printf '%s\n' "$out" >&2
    die "pkcs11-tool failed for another reason than the PIN (exit $rc)"
}

cmd_flags() {
    [[ $# -eq 1 ]] || usage
    local dir out
    dir=$(card_dir "$1")
    load_env "$dir"
    out=$("$self" exec "$dir" pkcs11-tool --module "$CARD_MODULE" -T </dev/null 2>&1) ||
        { printf '%s\n' "$out" >&2; die "pkcs11-tool -T failed"; }
    # Only the card's token: behind p11-kit or in its namespace it is the only one.
    sed -n 's/^[[:space:]]*token flags[[:space:]]*:[[:space:]]*//p' <<<"$out" | grep . ||
        { printf '%s\n' "$out" >&2; die "no token flags in pkcs11-tool's answer"; }
}

tpm_only() {  # dir
    load_env "$1"
    [[ "$CARD_KIND" == tpm ]] || die "$1 holds a $CARD_KIND card, not a TPM"
    tpm_env "$1"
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

cmd_lockout_count() {
    [[ $# -eq 1 ]] || usage
    local dir out count
    dir=$(card_dir "$1")
    tpm_only "$dir"
    out=$(tpm2_getcap properties-variable 2>&1) || { printf '%s\n' "$out" >&2; die "tpm2_getcap failed"; }
    count=$(sed -n 's/^TPM2_PT_LOCKOUT_COUNTER:[[:space:]]*//p' <<<"$out")
    [[ -n "$count" ]] || { printf '%s\n' "$out" >&2; die "no lockout counter in tpm2_getcap's answer"; }
    printf '%d\n' "$count"
}

cmd_clear_lockout() {
    [[ $# -eq 1 ]] || usage
    local dir
    dir=$(card_dir "$1")
    tpm_only "$dir"
    tpm2_dictionarylockout --clear-lockout </dev/null || die "tpm2_dictionarylockout failed"
}

main() {
    [[ $# -ge 1 ]] || usage
    local cmd=$1
    shift
    case "$cmd" in
        start) cmd_start "$@" ;;
        exec) cmd_exec "$@" ;;
        stop) cmd_stop "$@" ;;
        check) cmd_check "$@" ;;
        flags) cmd_flags "$@" ;;
        lockout-count) cmd_lockout_count "$@" ;;
        tries) cmd_tries "$@" ;;
        keypad) cmd_keypad "$@" ;;
        clear-lockout) cmd_clear_lockout "$@" ;;
        # Entry points of the first process inside a card's namespaces.
        __ns-opencryptoki) ns_opencryptoki "$@" ;;
        __ns-tpm) ns_tpm "$@" ;;
        __ns-pcsc) ns_pcsc "$@" ;;
        *) usage ;;
    esac
}

main "$@"
