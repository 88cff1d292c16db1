# shellcheck shell=bash
# card.sh's softhsm kind: a SoftHSM2 token served alone by "p11-kit server".
# Sourced by scripts/card.sh, whose helpers it uses.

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
