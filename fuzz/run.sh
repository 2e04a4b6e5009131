#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a bounded time, seeded with the test streams.
# The corpus grows in fuzz/corpus/<target>; an input that fails lands in
# fuzz/regressions/<target>, to be fixed and committed, and makes the run fail.
# Usage: fuzz/run.sh BUILD SECONDS JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2 jobs=$3

# The streams alone: the reference PCM beside them would only be noise.
seeds=$build/seeds
mkdir -p "$seeds"
cp tests/vectors/*/*.bit tests/vectors/*/*.mp3 "$seeds"/

status=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
  target=$(basename "$fuzzer" _fuzzer)
  mkdir -p "fuzz/corpus/$target" "fuzz/regressions/$target"
  echo "fuzz: $target, $seconds s on $jobs process(es)"
  "$fuzzer" -max_total_time="$seconds" -fork="$jobs" -timeout=10 -max_len=8192 -close_fd_mask=3 \
    -artifact_prefix="fuzz/regressions/$target/" "fuzz/corpus/$target" "$seeds" || status=1
done
exit $status
