#!/usr/bin/env bash
# A longer fuzz run on request: scripts/fuzz.sh [SECONDS] (default 600 per
# target). Builds the fuzz targets with clang in build-test/asan, then runs
# each from a copy of its seeds in tests/fuzz/corpus/. A crash or a mismatch
# with the model fails the run and names the directory that keeps the input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/install-deps.sh
tree=build-test/asan
# The sanitizer tree of the test command; made here when it is not there yet.
# clang 19 where it is (Debian 12, 13), else 21 (Debian 14), as scripts/test.sh.
clang=19
command -v clang-19 >/dev/null || clang=21
if [ ! -f "$tree/CMakeCache.txt" ]; then
  CC=clang-$clang CXX=clang++-$clang cmake -S . -B "$tree" -DCHANGEPIN_SANITIZE=ON >/dev/null
fi
cmake --build "$tree" -j "$(nproc)" --target fuzz_conf fuzz_maps fuzz_translate fuzz_describe
for name in conf maps translate describe; do
  echo "== fuzz_$name for ${seconds}s"
  tests/fuzz/run.sh "$tree/tests/fuzz/fuzz_$name" "tests/fuzz/corpus/$name" "$seconds"
done
