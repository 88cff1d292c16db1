#!/usr/bin/env bash
# The quick by-hand build: the program alone, optimised, no test suite, into
# build/ at the top of the repository, after installing what the build
# needs (scripts/install-deps.sh build). Run it as build/changePin (with a
# build/changePin.conf of your own) or install it with
#   cmake --install build --prefix DIR
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)"
