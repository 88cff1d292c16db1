#!/usr/bin/env bash
# The whole test suite, from a fresh machine: install, build two trees, run
# both. build-test/release is the hardened Release build (GCC, Debian's
# hardening flags) on the machine's default toolkit and loader (GTK+ 2 and
# libglade on Debian 12, GTK+ 2 and GtkBuilder on Debian 13, GTK 3 where
# GTK+ 2 is gone) and runs every test; build-test/asan is clang with
# AddressSanitizer and UndefinedBehaviorSanitizer on GTK 3, so that loads
# the dialog through GtkBuilder, and runs all but the tests that cannot run
# under them (cores, valgrind, ELF checks, install, package); both run the
# label hostile, tests again with nothing lent by the caller. Where the
# machine has both toolkits the release tree's test_loader also compares
# the dialog built on GTK+ 2 (through both loaders) and on GTK 3. Arguments
# go to both ctest runs, e.g. scripts/test.sh -R test_pin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
configure() {  # dir, C compiler, C++ compiler, more cmake arguments...
    local dir=$1 cc cxx
    cc=$(command -v "$2")
    cxx=$(command -v "$3")
    shift 3
    # CMake drops the other -D settings when a tree's compiler changes, so a
    # tree made with other compilers is made afresh.
    if [[ -f "$dir/CMakeCache.txt" ]] &&
        ! grep -qxE "CMAKE_CXX_COMPILER:[A-Z]+=$cxx" "$dir/CMakeCache.txt"; then
        rm -rf -- "$dir"
    fi
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
        >"$dir.configure.log" 2>&1 || {
        cat "$dir.configure.log"
        echo "configure of $dir failed" >&2
        return 1
    }
}
# The release tree builds as the machine's default build does, the
# sanitizer tree always on GTK 3 (and so through GtkBuilder): on Debian 12
# each toolkit runs the whole suite. Both build the benchmark's programs too
# (not run), so that they keep building with either toolkit and compiler.
configure build-test/release gcc g++ -DCMAKE_BUILD_TYPE=Release -DCHANGEPIN_TOOLKIT=auto \
    -DCHANGEPIN_DIALOG_LOADER=auto -DCHANGEPIN_ALL_TESTS=ON -DCHANGEPIN_BENCH=ON
# clang 19 where it is (Debian 12, 13), else 21 (Debian 14).
clang=19
command -v clang-19 >/dev/null || clang=21
configure build-test/asan clang-$clang clang++-$clang -DCMAKE_BUILD_TYPE=Debug -DCHANGEPIN_SANITIZE=ON \
    -DCHANGEPIN_TOOLKIT=gtk3 -DCHANGEPIN_DIALOG_LOADER=gtkbuilder -DCHANGEPIN_ALL_TESTS=ON -DCHANGEPIN_BENCH=ON
for tree in release asan; do
    grep -h -e '^-- Toolkit:' -e '^-- Dialog loader:' "build-test/$tree.configure.log" | sed "s|^-- |[$tree] |"
done
# One after the other: each build already uses every core.
for tree in release asan; do
    echo "=== building build-test/$tree"
    cmake --build "build-test/$tree" -j "$jobs"
done

# Both trees' tests at once; their output is shown tree by tree. One test
# more than cores in each: many tests spend much of their time waiting, on a
# window manager, a card or the pauses between keys. Each run
# gets a fresh, empty TMPDIR: what is left in it after a passing run is
# litter of the suite, and fails the run.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/changepin-test.XXXXXX")
run_tests() {  # tree, ctest arguments...
    local tree=$1
    shift
    mkdir "$tmp/$tree"
    (cd "build-test/$tree" && TMPDIR="$tmp/$tree" ctest --output-on-failure -j "$((jobs + 1))" "$@") \
        >"build-test/$tree.ctest.log" 2>&1
}
status=0
run_tests release "$@" &
release_pid=$!
run_tests asan "$@" &
asan_pid=$!
release_status=0
asan_status=0
wait "$release_pid" || release_status=1
wait "$asan_pid" || asan_status=1
((release_status == 0 && asan_status == 0)) || status=1

litter=0
litter_report=''
for tree in release asan; do
    status_var=${tree}_status
    ((${!status_var} == 0)) || continue  # a failed test keeps its files on purpose
    left=$(find "$tmp/$tree" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
    if [[ -n "$left" ]]; then
        litter_report+="[$tree] the tests passed but left in their TMPDIR ($tmp/$tree):"$'\n'
        litter_report+=$(sed 's/^/    /' <<<"$left")$'\n'
        litter=1
        status=1
    fi
done

passed=0
failed=0
for tree in release asan; do
    echo "=== tests of build-test/$tree"
    sed "s|^|[$tree] |" "build-test/$tree.ctest.log"
    # ctest's summary: "NN% tests passed, F tests failed out of T"
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' \
        "build-test/$tree.ctest.log" | tail -n 1 || true)
    if [[ -z "$summary" ]] && grep -q '^No tests were found' "build-test/$tree.ctest.log"; then
        continue  # a selection that only the other tree has
    fi
    if [[ -z "$summary" ]]; then
        echo "[$tree] no test summary" >&2
        status=1
        continue
    fi
    read -r f t < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$summary")
    passed=$((passed + t - f))
    failed=$((failed + f))
done
printf '%s' "$litter_report" >&2
if ((status == 0)); then
    rm -rf -- "$tmp"
elif ((litter == 0)); then
    echo "temporary files of the failed tests are kept in $tmp" >&2
fi
echo "$passed passed, $failed failed"
exit "$status"
