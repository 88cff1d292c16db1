#!/usr/bin/env bash
# The benchmark, by hand: builds hardened Release trees of the program, the
# scripted module and the benchmark's programs, one for each build this
# machine can make, then runs bench/run.py on them (arguments go to run.py:
# --rounds N, --confirms N, --settle-ms N, --svg-icon, --only-startup).
#   build-bench          the machine's default build (libglade where it is
#                        installed, GTK+ 2 where it is installed)
#   build-bench-builder  GTK+ 2 through GtkBuilder, where the default is libglade
#   build-bench-gtk3     GTK 3, where the default is GTK+ 2 and GTK 3 is installed
# It prints figures; it never fails because a machine is slow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
builds=()
tree() {  # dir, cmake arguments...
    local dir=$1
    shift
    mkdir -p "$dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCHANGEPIN_BENCH=ON "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log"
        return 1
    }
    cmake --build "$dir" -j "$(nproc)" --target changePin mockp11 bench_programs >/dev/null
    builds+=(--build "$dir")
}
tree build-bench
if pkg-config --exists gtk+-2.0 libglade-2.0; then
    tree build-bench-builder -DCHANGEPIN_DIALOG_LOADER=gtkbuilder
fi
if pkg-config --exists gtk+-2.0 gtk+-3.0 && grep -q CHANGEPIN_TOOLKIT CMakeLists.txt; then
    tree build-bench-gtk3 -DCHANGEPIN_TOOLKIT=gtk3
fi
exec python3 bench/run.py "${builds[@]}" "$@"
