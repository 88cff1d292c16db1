# shellcheck shell=bash
# card.sh's tpm kind: tpm2-pkcs11 on swtpm and tpm2-abrmd in namespaces of
# their own, and its lockout commands. Sourced by scripts/card.sh.

# Inside the TPM card's own network namespace, so fixed ports cannot clash.
readonly TPM_PORT=2321            # swtpm's control channel is TPM_PORT + 1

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


tpm_only() {  # dir
    load_env "$1"
    [[ "$CARD_KIND" == tpm ]] || die "$1 holds a $CARD_KIND card, not a TPM"
    tpm_env "$1"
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
