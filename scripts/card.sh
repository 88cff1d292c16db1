#!/usr/bin/env bash
# A software smart card for tests and the demo: one SoftHSM2 token, served
# by "p11-kit server" so that a client sees only that token through
# p11-kit-client.so. SoftHSM2 seen directly always adds a free, uninitialised
# token, and changePin wants exactly one card.
#
#   card.sh start DIR LABEL USERPIN SOPIN   create/reuse the token, start its server,
#                                           write and print DIR/env
#   card.sh stop DIR                        stop the server of DIR
#   card.sh check DIR PIN [user|so]         does PIN log in? through the client module
#   card.sh exec DIR CMD [ARGS...]          run CMD where the card of DIR is visible
#
# DIR/env exports CARD_MODULE, the module a program is to be configured with.
#
# check exits 0 "login ok", 1 "login refused" (the token rejected the PIN),
# 2 on any other failure (server down, no such token, ...), so a test that
# expects a refusal cannot pass because the card is broken.
#
# Module paths can be forced with CARD_SOFTHSM_MODULE / CARD_CLIENT_MODULE.
# The PINs only ever go to softhsm2-util and pkcs11-tool; nothing here
# writes them to a file.
set -euo pipefail

readonly SERVER_WAIT_TENTHS=100   # 10 s for the socket to appear

die() {
    printf 'card.sh: %s\n' "$*" >&2
    exit 2
}

usage() {
    cat >&2 <<'EOF'
usage: card.sh start DIR LABEL USERPIN SOPIN
       card.sh stop DIR
       card.sh check DIR PIN [user|so]
       card.sh exec DIR CMD [ARGS...]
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

find_softhsm_module() {
    if [[ -n "${CARD_SOFTHSM_MODULE:-}" ]]; then
        [[ -f "$CARD_SOFTHSM_MODULE" ]] || die "CARD_SOFTHSM_MODULE=$CARD_SOFTHSM_MODULE does not exist"
        printf '%s\n' "$CARD_SOFTHSM_MODULE"
        return
    fi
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
    for c in "${candidates[@]}"; do
        if [[ "$c" == /* && -f "$c" ]]; then
            printf '%s\n' "$c"
            return
        fi
    done
    die "SoftHSM2 module libsofthsm2.so not found; install the Debian package 'libsofthsm2' (comes with softhsm2)"
}

find_client_module() {
    if [[ -n "${CARD_CLIENT_MODULE:-}" ]]; then
        [[ -f "$CARD_CLIENT_MODULE" ]] || die "CARD_CLIENT_MODULE=$CARD_CLIENT_MODULE does not exist"
        printf '%s\n' "$CARD_CLIENT_MODULE"
        return
    fi
    local ma candidates=() c dir
    if command -v pkg-config >/dev/null 2>&1; then
        dir=$(pkg-config --variable=p11_module_path p11-kit-1 2>/dev/null || true)
        [[ -n "$dir" ]] && candidates+=("$dir/p11-kit-client.so")
    fi
    ma=$(multiarch)
    [[ -n "$ma" ]] && candidates+=("/usr/lib/$ma/pkcs11/p11-kit-client.so")
    candidates+=(/usr/lib64/pkcs11/p11-kit-client.so
                 /usr/lib/pkcs11/p11-kit-client.so
                 /usr/local/lib/pkcs11/p11-kit-client.so)
    for c in "${candidates[@]}"; do
        if [[ -f "$c" ]]; then
            printf '%s\n' "$c"
            return
        fi
    done
    # Last resort for multiarch layouts we could not name.
    for c in /usr/lib/*/pkcs11/p11-kit-client.so; do
        if [[ -f "$c" ]]; then
            printf '%s\n' "$c"
            return
        fi
    done
    die "p11-kit-client.so not found; install the Debian package 'p11-kit-modules'"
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

# True if the pid recorded in DIR runs the p11-kit server of DIR's socket;
# a bare kill -0 could hit an unrelated process that reused the pid.
server_running() {
    local dir=$1 pid
    [[ -r "$dir/server.pid" ]] || return 1
    pid=$(<"$dir/server.pid")
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    if [[ -r "/proc/$pid/cmdline" ]]; then
        tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "$dir/p11.sock" || return 1
    fi
    return 0
}

# The address as the server announced it: it escapes the socket path the
# way the client module unescapes it (a space or % in DIR would break a
# hand-built one).
server_address() {
    sed -n 's/^P11_KIT_SERVER_ADDRESS=\([^;]*\);.*/\1/p' "$1/server.log" 2>/dev/null |
        head -n 1 | grep .
}

# Exact label match against softhsm2-util's slot listing (labels are
# space padded to 32 bytes there).
token_exists() {
    local label=$1
    softhsm2-util --show-slots 2>/dev/null |
        sed -n 's/^[[:space:]]*Label:[[:space:]]\{0,\}//p' |
        sed 's/[[:space:]]*$//' |
        grep -qxF -- "$label"
}

cmd_start() {
    [[ $# -eq 4 ]] || usage
    local dir label=$2 userpin=$3 sopin=$4
    [[ -n "$label" ]] || die "empty token label"
    ((${#label} <= 32)) || die "token label longer than 32 bytes: $label"
    # SoftHSM2 would otherwise fall back to prompting on the terminal.
    local pin
    for pin in "$userpin" "$sopin"; do
        ((${#pin} >= 4 && ${#pin} <= 255)) || die "SoftHSM2 takes PINs of 4..255 bytes only"
    done
    need_tool softhsm2-util softhsm2
    need_tool p11-kit p11-kit
    local softhsm client
    softhsm=$(find_softhsm_module)
    client=$(find_client_module)
    dir=$(abs_dir "$1")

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
    if server_running "$dir"; then
        pid=$(<"$dir/server.pid")
    else
        rm -f -- "$sock" "$dir/server.pid"
        # Foreground mode so $! is the server itself; output to a file so the
        # server never holds the caller's stdout (e.g. a $(...) capture) open.
        p11-kit server -f -n "$sock" --provider "$softhsm" \
            "pkcs11:token=$(uri_encode "$label")" \
            </dev/null >"$dir/server.log" 2>&1 &
        pid=$!
        printf '%s\n' "$pid" >"$dir/server.pid"
        local i
        for ((i = 0; i < SERVER_WAIT_TENTHS; i++)); do
            [[ -S "$sock" ]] && server_address "$dir" >/dev/null && break
            if ! kill -0 "$pid" 2>/dev/null; then
                cat "$dir/server.log" >&2 || true
                rm -f -- "$dir/server.pid"
                die "p11-kit server exited before creating $sock"
            fi
            sleep 0.1
        done
        if [[ ! -S "$sock" ]]; then
            kill "$pid" 2>/dev/null || true
            rm -f -- "$dir/server.pid"
            die "p11-kit server did not create $sock within $((SERVER_WAIT_TENTHS / 10)) s (log: $dir/server.log)"
        fi
    fi

    local address
    address=$(server_address "$dir") || address="unix:path=$sock"

    {
        echo "export CARD_DIR=$(q "$dir")"
        echo "export CARD_LABEL=$(q "$label")"
        echo "export SOFTHSM2_CONF=$(q "$SOFTHSM2_CONF")"
        echo "export P11_KIT_SERVER_ADDRESS=$(q "$address")"
        echo "export P11_KIT_SERVER_PID=$(q "$pid")"
        echo "export CARD_SOFTHSM_MODULE=$(q "$softhsm")"
        echo "export CARD_CLIENT_MODULE=$(q "$client")"
        echo "export CARD_MODULE=$(q "$client")"
    } >"$dir/env"
    cat "$dir/env"
}

cmd_stop() {
    [[ $# -eq 1 ]] || usage
    [[ -d "$1" ]] || return 0
    local dir pid i
    dir=$(cd -- "$1" && pwd -P)
    if server_running "$dir"; then
        pid=$(<"$dir/server.pid")
        kill "$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f -- "$dir/server.pid" "$dir/p11.sock"
}

cmd_check() {
    [[ $# -eq 2 || $# -eq 3 ]] || usage
    local dir pin=$2 who=${3:-user}
    [[ "$who" == user || "$who" == so ]] || usage
    need_tool pkcs11-tool opensc
    [[ -r "$1/env" ]] || die "no card in $1 (run: card.sh start $1 ...)"
    dir=$(cd -- "$1" && pwd -P)
    server_running "$dir" || die "the card server of $dir is not running"

    # shellcheck source=/dev/null
    source "$dir/env"

    local args=(--module "$CARD_CLIENT_MODULE" --token-label "$CARD_LABEL" --login)
    if [[ "$who" == so ]]; then
        # The SO may only log in on a read-write session.
        args+=(--session-rw --login-type so --so-pin "$pin")
    else
        args+=(--pin "$pin")
    fi
    local out rc=0
    # stdin from /dev/null: pkcs11-tool prompts when it dislikes a PIN argument.
    out=$(pkcs11-tool "${args[@]}" -O </dev/null 2>&1) || rc=$?
    if ((rc == 0)); then
        echo "login ok"
        return 0
    fi
    if grep -qE 'CKR_PIN_(INCORRECT|LOCKED|LEN_RANGE|INVALID)' <<<"$out"; then
        echo "login refused"
        return 1
    fi
    printf '%s\n' "$out" >&2
    die "pkcs11-tool failed for another reason than the PIN (exit $rc)"
}

# SoftHSM2 behind p11-kit needs only the environment of DIR/env.
cmd_exec() {
    [[ $# -ge 2 ]] || usage
    [[ -r "$1/env" ]] || die "no card in $1 (run: card.sh start $1 ...)"
    # shellcheck source=/dev/null
    source "$1/env"
    shift
    exec "$@"
}

main() {
    [[ $# -ge 1 ]] || usage
    local cmd=$1
    shift
    case "$cmd" in
        start) cmd_start "$@" ;;
        stop) cmd_stop "$@" ;;
        check) cmd_check "$@" ;;
        exec) cmd_exec "$@" ;;
        *) usage ;;
    esac
}

main "$@"
