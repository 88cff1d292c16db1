#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install, build, run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
