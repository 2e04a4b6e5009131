# The benchmark scripts' shared timing, sourced: a command's whole-process wall time.

# Nanoseconds a command takes, its output thrown away.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( end - start ))"
}
