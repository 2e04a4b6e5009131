#!/usr/bin/env bash
# Prints Debian's own Python interpreter, the one whose modules Debian's python3-* packages
# install (a pyenv or other python3 first on PATH lacks them): MPA_PYTHON when set, else the
# interpreter the python3-minimal package installs, else python3 on PATH.
set -euo pipefail

candidates=()
[ -n "${MPA_PYTHON:-}" ] && candidates+=("$MPA_PYTHON")
if command -v dpkg-query >/dev/null; then
  while read -r file; do
    case "$file" in */bin/python3) candidates+=("$file") ;; esac
  done < <(dpkg-query -L python3-minimal 2>/dev/null || true)
fi
candidates+=(python3)
for candidate in "${candidates[@]}"; do
  if found=$(command -v "$candidate"); then
    echo "$found"
    exit 0
  fi
done
echo "no Python 3 interpreter (Debian's python3 package installs one)" >&2
exit 1
