#!/usr/bin/env bash
# Remakes the Layer III test streams of tests/vectors/generated with libshine.
#
# Needs g++ and Debian's libshine-dev (apt-get install libshine-dev); the project's
# build and tests do not: the streams and their README are committed. To rerun after
# changing the table in tests/support/generated_streams.h, from the repository root:
#
#     tools/generate/make_shine_streams.sh
#
# then commit tests/vectors/generated.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra -I "$root/tests/support" \
  "$root/tools/generate/shine_streams.cpp" "$root/tests/support/generated_streams.cpp" -o "$work/shine_streams" -lshine
"$work/shine_streams" "$root/tests/vectors/generated"
