#!/usr/bin/env bash
# Runs the GStreamer element's tests (gst/tests, pytest with PyGObject) with Debian's interpreter
# over the plugin in GST_PLUGIN_PATH and the mpadec that MPA_MPADEC names. Exit status 77
# (CTest's skip) with the reason where GStreamer's tools or Python bindings are missing; pytest
# finding no test fails.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if ! python=$("$here/../scripts/debian_python.sh"); then
  echo "gst tests skipped: no Python 3 interpreter" >&2
  exit 77
fi
missing=()
command -v gst-launch-1.0 >/dev/null || missing+=(gstreamer1.0-tools)
"$python" -c "import pytest" 2>/dev/null || missing+=(python3-pytest)
"$python" -c "import gi; gi.require_version('Gst', '1.0'); from gi.repository import Gst" \
  2>/dev/null || missing+=(python3-gi gir1.2-gstreamer-1.0)
if [ ${#missing[@]} -gt 0 ]; then
  echo "gst tests skipped: missing Debian's ${missing[*]} (scripts/setup.sh installs them)" >&2
  exit 77
fi
PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "$here/tests" "$@"
status=$?
if [ $status -eq 5 ]; then
  echo "gst tests: pytest found no test in $here/tests" >&2
  exit 1
fi
exit $status
