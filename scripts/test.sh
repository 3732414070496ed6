#!/usr/bin/env bash
# Builds everything into the given directory (default: build): the
# libraries, the tests, the benchmarks and the examples; then runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/build.sh "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
