#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install, build, run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Its own tree: build/ is the by-hand build of the program alone.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON >/dev/null
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)" "$@"
