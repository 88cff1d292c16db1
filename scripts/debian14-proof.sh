#!/usr/bin/env bash
# The project on a fresh Debian 14 (forky), proven by hand from a Debian
# machine (root):
# scripts/debian-proof.sh tells what it runs and how.
#
#   scripts/debian14-proof.sh [ctest arguments for scripts/test.sh...]
exec "$(dirname "${BASH_SOURCE[0]}")/debian-proof.sh" 14 "$@"
