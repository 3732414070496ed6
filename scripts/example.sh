#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
./build/examples/example
