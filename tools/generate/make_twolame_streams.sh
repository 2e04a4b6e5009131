#!/usr/bin/env bash
# Remakes the free-format Layer II test streams of tests/vectors/free-format with libtwolame.
#
# Needs g++ and Debian's libtwolame-dev (apt-get install libtwolame-dev), used through its C
# API only; the project's build and tests do not: the streams and their README are committed.
# From the repository root:
#
#     tools/generate/make_twolame_streams.sh
#
# then commit tests/vectors/free-format.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra "$root/tools/generate/twolame_free_format.cpp" \
  -o "$work/twolame_free_format" -ltwolame
"$work/twolame_free_format" "$root/tests/vectors/free-format"
