#!/usr/bin/env bash
# The benchmark, by hand: builds a hardened Release tree of the program, the
# scripted module and the benchmark's programs into build-bench/, then runs
# bench/run.py on it (arguments go to run.py: --rounds N, --confirms N).
# It prints figures; it never fails because a machine is slow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCHANGEPIN_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target changePin mockp11 bench_floor benchmod p11direct >/dev/null
exec python3 bench/run.py --build build-bench "$@"
