#!/usr/bin/env bash
# Builds the example programs (examples/programs.txt) against an installed
# package twice, through find_package(Quon) and through pkg-config, and runs
# both builds of each; their output must be the same.
# Usage: scripts/installed-example.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

CC=clang-14 CXX=clang++-14 cmake -S examples -B "$work/cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
grep -v '^#' examples/programs.txt | while read -r program libs; do
  "$work/cmake/$program" > "$work/$program.cmake.out"
  clang-14 -c "examples/$program.c" -o "$work/$program.o" $(pkg-config --cflags $libs)
  clang++-14 "$work/$program.o" -o "$work/$program" $(pkg-config --libs $libs) -Wl,-rpath,"$prefix/lib"
  "$work/$program" > "$work/$program.pkg-config.out"
  cmp "$work/$program.cmake.out" "$work/$program.pkg-config.out"
  echo "$program built against $prefix through find_package and pkg-config: same output"
done
