#!/usr/bin/env bash
# Installs the packages the build needs (Debian).  Safe to run again.
set -euo pipefail
# gcc and g++: programs may use the libraries' headers with either compiler,
# and the tests check that they can.  mimalloc and jemalloc: the baselines
# of the heap's benchmarks.
pkgs=(clang-14 libclang-rt-14-dev gcc g++ cmake ninja-build pkg-config libgmp-dev
      libgtest-dev libgmock-dev libbenchmark-dev python3 libmimalloc-dev libjemalloc-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
