#!/usr/bin/env bash
# By hand: runs a selection of the tests again and again on a loaded machine,
# with cold caches, to find tests that fail (or pass) by chance. Each run
# starts both test trees' ctest at once, both held to the same few cores
# (taskset) that stress-ng keeps busy too, with a fresh empty HOME and
# XDG_CACHE_HOME (no Mesa shader cache, no fontconfig cache of the user).
#
#   scripts/loaded-runs.sh [-n RUNS] [-c CORES] [-s STRESSORS] [CTEST ARGS...]
#
# RUNS (default 20); CORES a taskset list (default: the last two cores);
# STRESSORS the number of stress-ng CPU workers on those cores (default 2,
# 0 for none). The ctest arguments default to the window-manager and typing
# tests: -R '^(test_wm_|test_desktop$|test_a11y$)'. The trees are
# build-test/release and build-test/asan, as scripts/test.sh builds them.
# Prints one line per run and tree, then the totals and, from test_wm, how
# long the dialog held the focus before the box had it back; each run's
# logs and googletest XML stay in the directory named at the end (test_wm's
# four ctest entries share one binary name: two that end at once may leave
# one XML file between them; ctest's result still counts).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
last=$(($(nproc) - 1))
cores="$((last - 1)),$last"
stressors=2
while getopts n:c:s: opt; do
    case $opt in
    n) runs=$OPTARG ;;
    c) cores=$OPTARG ;;
    s) stressors=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
ctest_args=("$@")
[[ ${#ctest_args[@]} -gt 0 ]] || ctest_args=(-R '^(test_wm_|test_desktop$|test_a11y$)')

trees=()
for tree in release asan; do
    [[ -f build-test/$tree/CMakeCache.txt ]] && trees+=("$tree")
done
[[ ${#trees[@]} -gt 0 ]] || { echo "no test tree: run scripts/test.sh first" >&2; exit 1; }

out=$(mktemp -d "${TMPDIR:-/tmp}/loaded-runs.XXXXXX")
stress_pid=
stop_stress() {
    if [[ -n $stress_pid ]]; then
        kill "$stress_pid" 2>/dev/null || true
        wait "$stress_pid" 2>/dev/null || true
    fi
    stress_pid=
}
trap stop_stress EXIT
if ((stressors > 0)); then
    taskset -c "$cores" stress-ng --cpu "$stressors" --quiet >/dev/null 2>&1 &
    stress_pid=$!
fi

declare -A failed_runs=()
for tree in "${trees[@]}"; do failed_runs[$tree]=0; done
for ((run = 1; run <= runs; run++)); do
    pids=()
    for tree in "${trees[@]}"; do
        dir=$out/run$run/$tree
        mkdir -p "$dir/home/.cache" "$dir/tmp" "$dir/xml"
        (cd "build-test/$tree" &&
            HOME=$dir/home XDG_CACHE_HOME=$dir/home/.cache TMPDIR=$dir/tmp GTEST_OUTPUT=xml:$dir/xml/ \
                taskset -c "$cores" ctest --output-on-failure -j 2 "${ctest_args[@]}") >"$dir/ctest.log" 2>&1 &
        pids+=($!)
    done
    i=0
    for tree in "${trees[@]}"; do
        dir=$out/run$run/$tree
        if wait "${pids[$i]}"; then
            result=passed
        else
            result=FAILED
            failed_runs[$tree]=$((failed_runs[$tree] + 1))
        fi
        i=$((i + 1))
        summary=$(grep -E 'tests passed|tests failed' "$dir/ctest.log" | tail -1)
        echo "run $run $tree: $result ($summary); load $(cut -d' ' -f1 /proc/loadavg)"
        grep -E '^\s+[0-9]+ - |\*\*\*Failed|Timeout' "$dir/ctest.log" | sed 's/^/    /' || true
    done
done
stop_stress
for tree in "${trees[@]}"; do
    echo "$tree: $((runs - failed_runs[$tree])) of $runs runs passed"
done
# test_wm records, for each case where the dialog took the focus, how long
# the box took to get it back.
python3 - "$out" <<'END'
import glob, statistics, sys
import xml.etree.ElementTree as ET
gaps = {}
for path in glob.glob(sys.argv[1] + "/run*/*/xml/test_wm*.xml"):
    tree = path.split("/")[-3]
    for case in ET.parse(path).getroot().iter("testcase"):
        for prop in case.iter("property"):
            if prop.get("name") == "focus_gap_ms":
                gaps.setdefault((tree, case.get("name").split("/")[-1]), []).append(int(prop.get("value")))
if gaps:
    print("the dialog's focus until the box had it back (ms):")
for (tree, name), values in sorted(gaps.items()):
    values.sort()
    print("  %-7s %-18s %2d times: min %4d, median %4d, max %4d"
          % (tree, name, len(values), values[0], statistics.median(values), values[-1]))
END
echo "logs: $out"
