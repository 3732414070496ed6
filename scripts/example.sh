#!/usr/bin/env bash
# Installs the dependencies, builds the example program and the libraries
# it links (nothing else: scripts/test.sh builds the tests and benchmarks),
# and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build example
./build/examples/example
