#!/usr/bin/env bash
# Whole-process time of mpadec decoding streams to /dev/null: the minimum and the median
# of several runs, with the speed as a multiple of real time.
# Usage: bench/mpadec_time.sh MPADEC [RUNS]
set -euo pipefail

mpadec=$1
runs=${2:-7}
vectors="$(dirname "$0")/../tests/vectors"

# stream and its length in seconds of audio
streams=(
  "conformance/l1-fl2.bit 0.4267"
  "conformance/l2-fl11.bit 1.2800"
  "long/MEANDR_PHASE0.mp3 100.032"
)

seconds_of_run() {
  local start end
  start=$(date +%s%N)
  "$mpadec" "$1" -o /dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( end - start ))"
}

printf '%-28s %10s %10s %12s\n' stream "min ms" "median ms" "x realtime"
for entry in "${streams[@]}"; do
  read -r stream audio <<<"$entry"
  times=()
  for _ in $(seq "$runs"); do
    times+=("$(seconds_of_run "$vectors/$stream")")
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  min=${sorted[0]}
  median=${sorted[$(( ${#sorted[@]} / 2 ))]}
  awk -v s="$stream" -v min="$min" -v med="$median" -v audio="$audio" 'BEGIN {
    printf "%-28s %10.2f %10.2f %12.0f\n", s, min / 1e6, med / 1e6, audio / (min / 1e9) }'
done
