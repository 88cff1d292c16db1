#!/usr/bin/env bash
# The project on a fresh Debian 14 (forky), with no GTK+ 2: the Debian 13
# proof run on a forky root (scripts/debian13-proof.sh tells what it runs).
#
#   scripts/debian14-proof.sh [ctest arguments for scripts/test.sh...]
DEBIAN_PROOF_RELEASE=14 exec "$(dirname "${BASH_SOURCE[0]}")/debian13-proof.sh" "$@"
