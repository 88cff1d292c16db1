#!/usr/bin/env bash
# Configures and builds into build/ at the top of the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" >/dev/null
cmake --build build -j "$(nproc)"
