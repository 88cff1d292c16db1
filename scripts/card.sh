#!/usr/bin/env bash
# A software smart card for tests and the demo, made fresh in a directory of
# its own. Five kinds, each in scripts/cards/ (openpgp and pkcs15 share
# pcsc.sh):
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
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

# Upper bounds only; under a loaded machine (ctest -j) a service can be slow.
readonly SERVER_WAIT_TENTHS=300   # 30 s for a socket or a service to appear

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

# --- the kinds -----------------------------------------------------------------

# Each kind's start (and its own commands) in a file of its own.
# shellcheck source=cards/softhsm.sh
source "$(dirname "$self")/cards/softhsm.sh"
# shellcheck source=cards/opencryptoki.sh
source "$(dirname "$self")/cards/opencryptoki.sh"
# shellcheck source=cards/tpm.sh
source "$(dirname "$self")/cards/tpm.sh"
# shellcheck source=cards/pcsc.sh
source "$(dirname "$self")/cards/pcsc.sh"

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
