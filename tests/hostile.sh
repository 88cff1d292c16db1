#!/usr/bin/env bash
# Runs a test in the environment of a caller that has nothing to lend: the
# session and system buses at a socket nobody listens on, DISPLAY and
# WAYLAND_DISPLAY naming no server, no XDG_RUNTIME_DIR, and a HOME that
# cannot be written (a read-only bind mount in a mount namespace of its own
# when run as root, whom file modes do not stop). A test that passes here
# starts every service it needs itself. The ctest label "hostile".
#
#   tests/hostile.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
(($# > 0)) || {
    echo "usage: tests/hostile.sh PROGRAM [ARGUMENTS...]" >&2
    exit 2
}
dir=$(mktemp -d "${TMPDIR:-/tmp}/hostile.XXXXXX")
trap 'rm -rf -- "$dir"' EXIT

# A socket that was bound and never listened on: a connection is refused.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/dead-bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/dead-bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/dead-bus"
# The first display number that no X server on this machine has.
n=900
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do
    n=$((n + 1))
done
export DISPLAY=":$n"
export WAYLAND_DISPLAY="$dir/no-wayland"
unset XDG_RUNTIME_DIR
mkdir "$dir/home"
export HOME="$dir/home"

if ((EUID == 0)); then
    unshare --mount --propagation private -- bash -c '
        mount --bind -o ro "$HOME" "$HOME" || exit 125
        if touch "$HOME/.written" 2>/dev/null; then
            echo "hostile.sh: HOME is still writable" >&2
            exit 125
        fi
        exec "$@"' hostile "$@"
else
    chmod 0555 "$HOME"
    "$@"
fi
