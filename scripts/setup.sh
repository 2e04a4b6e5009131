#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libcli11-dev libtag1-dev libbenchmark-dev valgrind
  strace libhwy-dev libasound2-dev)
# Installed without what they recommend: the Python package's build and tests (Debian's dask
# recommends the plotting and data-frame stacks), and GStreamer's core, base plugins and Python
# bindings for the element's tests; its other plugin sets bundle MPEG audio decoders of their
# own, which the project must never pull in.
lean_packages=(python3-numpy python3-pytest python3-venv python3-build python3-setuptools
  python3-wheel python3-dask python3-distributed
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base python3-gi gir1.2-gstreamer-1.0)
# `setup.sh fuzz`: also clang and its libFuzzer and sanitizer runtimes, for make fuzz only.
# `setup.sh aarch64`: also the cross compiler and qemu-user, for make test-aarch64 only.
# `setup.sh docs`: also Doxygen, for make docs only.
case "${1:-}" in
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  aarch64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
  docs) packages+=(doxygen) ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
missing_lean=()
for package in "${lean_packages[@]}"; do
  installed "$package" || missing_lean+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]} ${missing_lean[*]}; install them (as root:" \
    "apt-get install ${missing[*]} ${missing_lean[*]})" >&2
  exit 1
fi
echo "setup: installing ${missing[*]} ${missing_lean[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}" >/dev/null
[ ${#missing_lean[@]} -eq 0 ] ||
  apt-get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
