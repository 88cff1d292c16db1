# shellcheck shell=bash
# card.sh's opencryptoki kind: the soft token and its slot daemon in
# namespaces of their own. Sourced by scripts/card.sh, whose helpers it uses.

# The soft token of an opencryptoki made fresh has this SO PIN.
readonly OCK_FACTORY_SO_PIN=87654321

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
