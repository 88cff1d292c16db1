#!/usr/bin/env bash
# The project on a fresh Debian 13 (trixie), proven by hand from a Debian
# machine (root):
# scripts/debian-proof.sh tells what it runs and how.
#
#   scripts/debian13-proof.sh [ctest arguments for scripts/test.sh...]
exec "$(dirname "${BASH_SOURCE[0]}")/debian-proof.sh" 13 "$@"
