#!/usr/bin/env bash
# One bounded fuzz run: TARGET CORPUS SECONDS [RUNS]. Works on a copy of the
# seeds; a crash or a mismatch with the model fails the run and leaves the
# input that caused it in a directory it names.
set -euo pipefail
target=$1 corpus=$2 seconds=$3 runs=${4:--1}
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
mkdir "$work/corpus" "$work/artifacts"
cp -- "$corpus"/* "$work/corpus/"
status=0
"$target" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz run failed ($status); inputs kept in $work/artifacts:" >&2
  ls -l "$work/artifacts" >&2
  echo "add each as a seed under $corpus and as a unit test case" >&2
  exit "$status"
fi
rm -rf -- "$work"
