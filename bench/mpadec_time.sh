#!/usr/bin/env bash
# Whole-process time of mpadec: each stream decoded to /dev/null (minimum and median of
# several runs, and the speed as a multiple of real time), then 500 MB of zeros decoded and
# described (the search for sync through junk), then -j N on N copies of the long stream
# against one copy alone (throughput over N cores as a multiple of one core's), then one
# hour-long stream that one mpadec cuts into segments, on 1, 2, 4 and 8 threads; last what a
# process costs beyond an empty one, on a one-frame file, and 2,000 two-second files in one
# -j 1 batch (files a second).
# Usage: bench/mpadec_time.sh MPADEC [RUNS] [JOBS...]
set -euo pipefail

mpadec=$1
runs=${2:-7}
shift $(( $# < 2 ? $# : 2 ))
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(2 4)
vectors="$(dirname "$0")/../tests/vectors"

# stream and its length in seconds of audio
streams=(
  "conformance/l1-fl2.bit 0.4267"
  "conformance/l2-fl11.bit 1.2800"
  "long/MEANDR_PHASE0.mp3 100.032"
  "long/music_128k.mp3 19.984"
)

# shellcheck source=bench/timing.sh
source "$(dirname "$0")/timing.sh"

# The minimum and the median of runs of a command, in nanoseconds.
min_median() {
  local times=() sorted
  for _ in $(seq "$runs"); do
    times+=("$(nanoseconds "$@")")
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "${sorted[0]} ${sorted[$(( ${#sorted[@]} / 2 ))]}"
}

printf '%-28s %10s %10s %12s\n' stream "min ms" "median ms" "x realtime"
for entry in "${streams[@]}"; do
  read -r stream audio <<<"$entry"
  read -r min median <<<"$(min_median "$mpadec" --quiet "$vectors/$stream" -o /dev/null)"
  awk -v s="$stream" -v min="$min" -v med="$median" -v audio="$audio" 'BEGIN {
    printf "%-28s %10.2f %10.2f %12.0f\n", s, min / 1e6, med / 1e6, audio / (min / 1e9) }'
done

# Copies of the long stream, and room for their output (in memory where there is some).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mpadec-bench.XXXXXX")
[ -d /dev/shm ] && output=$(mktemp -d /dev/shm/mpadec-bench.XXXXXX) || output="$scratch/out"
mkdir -p "$output"
trap 'rm -rf "$scratch" "$output"' EXIT

# A sparse file: it takes no disk and reads as zeros. Both runs end with "no MPEG audio frame".
fails() { ! "$@"; }
truncate -s 500000000 "$scratch/zeros"
printf '\n%-28s %10s %10s %12s\n' "500 MB of zeros" "min ms" "median ms" "MB/s"
for mode in decode --info; do
  [ "$mode" = decode ] && args=(-o /dev/null) || args=(--info)
  read -r min median <<<"$(min_median fails "$mpadec" --quiet "$scratch/zeros" "${args[@]}")"
  awk -v m="$mode" -v min="$min" -v med="$median" 'BEGIN {
    printf "%-28s %10.2f %10.2f %12.0f\n", m, min / 1e6, med / 1e6, 500 / (min / 1e9) }'
done
most=$(printf '%s\n' "${jobs[@]}" | sort -n | tail -1)
for i in $(seq "$most"); do
  cp "$vectors/long/MEANDR_PHASE0.mp3" "$scratch/copy$i.mp3"
done

# Each -j N run alternates with a run of one copy alone, so that both see the machine alike;
# medians, since a lone process may now and then run at a higher clock than N at once.
median_of() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
printf '\n%-10s %12s %12s %22s %10s\n' jobs "median ms" "one alone" "x one-core throughput" "target"
for n in "${jobs[@]}"; do
  inputs=()
  for i in $(seq "$n"); do inputs+=("$scratch/copy$i.mp3"); done
  ones=() manys=()
  for _ in $(seq "$runs"); do
    ones+=("$(nanoseconds "$mpadec" --quiet -j 1 "$scratch/copy1.mp3" -o "$output")")
    manys+=("$(nanoseconds "$mpadec" --quiet -j "$n" "${inputs[@]}" -o "$output")")
  done
  awk -v n="$n" -v one="$(median_of "${ones[@]}")" -v many="$(median_of "${manys[@]}")" 'BEGIN {
    printf "-j %-7d %12.1f %12.1f %22.2f %10.1f\n", n, many / 1e6, one / 1e6, n * one / many, 0.8 * n }'
done

# The wall and the CPU time (user and system, all threads) of a command, in milliseconds.
wall_and_cpu() {
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}

# One hour of 48 kHz stereo Layer III (the long stream's frames 36 times over) decoded by one
# mpadec cutting it into segments: -j 1, 2, 4 and 8 in turn, round after round, and medians of
# the wall time and of the CPU time, which tells the work the cutting adds apart from how many
# cores the machine's other loads left free (the load average is printed with the table).
hour="$scratch/hour.mp3"
for _ in $(seq 36); do cat "$vectors/long/MEANDR_PHASE0.mp3"; done >"$hour"
split_jobs=(1 2 4 8)
declare -A split_walls split_cpus
for _ in $(seq "$runs"); do
  for n in "${split_jobs[@]}"; do
    read -r wall cpu <<<"$(wall_and_cpu "$mpadec" --quiet -j "$n" "$hour" -o /dev/null)"
    split_walls[$n]+="$wall "
    split_cpus[$n]+="$cpu "
  done
done
one=$(median_of ${split_walls[1]})
printf '\n%-24s %12s %12s %12s %10s   (%s cores, load %s)\n' "60 min stream" "median ms" \
  "CPU ms" "x one core" "target" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
for n in "${split_jobs[@]}"; do
  target=$(case $n in 4) echo 3.2 ;; 8) echo 6.0 ;; *) echo - ;; esac)
  awk -v n="$n" -v one="$one" -v t="$(median_of ${split_walls[$n]})" \
    -v cpu="$(median_of ${split_cpus[$n]})" -v target="$target" 'BEGIN {
    printf "-j %-21d %12d %12d %12.2f %10s\n", n, t, cpu, one / t, target }'
done

# The first frames of music_128k.mp3 (44.1 kHz, 128 kbit/s: 417 bytes and the padding bit's
# one), as a file of their own.
first_frames() {
  local count=$1 at=0 pad
  for _ in $(seq "$count"); do
    pad=$(( $(od -An -tu1 -j $(( at + 2 )) -N 1 "$vectors/long/music_128k.mp3") >> 1 & 1 ))
    at=$(( at + 417 + pad ))
  done
  head -c "$at" "$vectors/long/music_128k.mp3"
}

# A one-frame file decoded, against an empty process (/bin/true), runs alternating: the
# medians of each, and what the decode costs beyond the empty process.
first_frames 1 >"$scratch/one.mp3"
starts=() empties=()
for _ in $(seq $(( runs * 30 ))); do
  starts+=("$(nanoseconds "$mpadec" --quiet "$scratch/one.mp3" -o /dev/null)")
  empties+=("$(nanoseconds /bin/true)")
done
printf '\n%-28s %12s %12s %12s\n' "one-frame file" "median ms" "empty ms" "beyond ms"
awk -v start="$(median_of "${starts[@]}")" -v empty="$(median_of "${empties[@]}")" 'BEGIN {
  printf "%-28s %12.3f %12.3f %12.3f\n", "mpadec one.mp3", start / 1e6, empty / 1e6, (start - empty) / 1e6 }'

# 2,000 two-second files (77 frames each) in one batch on one thread, into a folder.
mkdir -p "$scratch/many" "$output/many"
first_frames 77 >"$scratch/many/0.mp3"
for i in $(seq 1 1999); do cp "$scratch/many/0.mp3" "$scratch/many/$i.mp3"; done
batch=()
for _ in $(seq "$runs"); do
  batch+=("$(nanoseconds "$mpadec" --quiet -j 1 "$scratch"/many/*.mp3 -o "$output/many")")
done
printf '\n%-28s %12s %12s\n' "2,000 two-second files" "median ms" "files/s"
awk -v t="$(median_of "${batch[@]}")" 'BEGIN {
  printf "%-28s %12.0f %12.0f\n", "-j 1", t / 1e6, 2000 / (t / 1e9) }'
