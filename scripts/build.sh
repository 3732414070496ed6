#!/usr/bin/env bash
# Configures and builds into the given directory (default: build).
# QUON_SANITIZE=address,undefined (or thread) selects a sanitizer build;
# QUON_HEAP_STRESS=N starts programs in the heap's stress mode.
# Further arguments build only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=${QUON_BUILD_TYPE:-RelWithDebInfo} -DQUON_SANITIZE="${QUON_SANITIZE:-}" \
  -DQUON_HEAP_STRESS="${QUON_HEAP_STRESS:-}" >/dev/null
cmake --build "$dir" ${2:+--target "${@:2}"}
