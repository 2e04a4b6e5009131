#!/usr/bin/env bash
# Remakes tests/vectors/long/music_128k.mp3, the benchmarks' 128 kbit/s stream, with
# libshine.
#
# Needs g++ and Debian's libshine-dev (apt-get install libshine-dev); the project's
# build and tests do not: the stream is committed. From the repository root:
#
#     tools/generate/make_shine_music.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra "$root/tools/generate/shine_music.cpp" -o "$work/shine_music" -lshine
"$work/shine_music" "$root/tests/vectors/long/music_128k.mp3"
