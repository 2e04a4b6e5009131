#!/usr/bin/env bash
# Runs the Python package's tests (python/tests/test_NAME.py, or all) with Debian's interpreter
# over the library and mpadec that MPEG_AUDIO_LIBRARY and MPA_MPADEC name. Exit status 77
# (CTest's skip) with the reason where Debian's python3 packages are missing; pytest finding
# no test fails.
#   run_tests.sh [NAME] [PYTEST OPTIONS...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if ! python=$("$here/../scripts/debian_python.sh"); then
  echo "python tests skipped: no Python 3 interpreter" >&2
  exit 77
fi
missing=()
for module in numpy:python3-numpy pytest:python3-pytest dask.bag:python3-dask \
    distributed:python3-distributed; do
  "$python" -c "import ${module%%:*}" 2>/dev/null || missing+=("${module##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "python tests skipped: $python lacks Debian's ${missing[*]} (scripts/setup.sh installs them)" >&2
  exit 77
fi

target=$here/tests
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  target=$here/tests/test_$1.py
  shift
fi
PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "$target" "$@"
status=$?
if [ $status -eq 5 ]; then
  echo "python tests: pytest found no test in $target" >&2
  exit 1
fi
exit $status
