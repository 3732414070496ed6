#!/usr/bin/env bash
# Builds into the given directory (default: build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
bash scripts/build.sh "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
