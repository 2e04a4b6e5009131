#!/usr/bin/env bash
# The GStreamer element against mpadec on an hour of Layer III (MEANDR_PHASE0 36 times): the
# whole process of `filesrc ! mpadec ! fakesink` and of `mpadec -o /dev/null`, the median of
# several runs each, taken in turn, and their ratio.
# Usage: bench/gst_time.sh BUILD_DIR [RUNS]
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
vectors="$(cd "$(dirname "$0")/../tests/vectors" && pwd)"
command -v gst-launch-1.0 >/dev/null || { echo "gst_time: no gst-launch-1.0" >&2; exit 1; }
export GST_PLUGIN_PATH=$build/gst

hour=$(mktemp --suffix=.mp3)
trap 'rm -f "$hour"' EXIT
for _ in $(seq 36); do cat "$vectors/long/MEANDR_PHASE0.mp3"; done >"$hour"

# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

element=() plain=()
for _ in $(seq "$runs"); do
  element+=("$(nanoseconds gst-launch-1.0 -q filesrc location="$hour" ! mpadec ! fakesink)")
  plain+=("$(nanoseconds "$build/mpadec" -q "$hour" -o /dev/null --format raw)")
done
e=$(median "${element[@]}")
p=$(median "${plain[@]}")
awk -v e="$e" -v p="$p" 'BEGIN { printf "an hour of Layer III: element %.3f s, mpadec %.3f s, ratio %.3f\n", e / 1e9, p / 1e9, e / p }'
