#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libcli11-dev libtag1-dev libbenchmark-dev valgrind
  strace libhwy-dev)
# `setup.sh fuzz`: also clang and its libFuzzer and sanitizer runtimes, for make fuzz only.
# `setup.sh aarch64`: also the cross compiler and qemu-user, for make test-aarch64 only.
case "${1:-}" in
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  aarch64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; install them (as root: apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
