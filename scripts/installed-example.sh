#!/usr/bin/env bash
# Builds the example program against an installed package twice, through
# find_package(Quon) and through pkg-config, and runs both builds; their
# output must be the same.  Usage: scripts/installed-example.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

CC=clang-14 CXX=clang++-14 cmake -S examples -B "$work/cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/example" > "$work/cmake.out"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
clang-14 -c examples/example.c -o "$work/example.o" $(pkg-config --cflags quon-prim nulva brevon)
clang++-14 "$work/example.o" -o "$work/example" $(pkg-config --libs quon-prim nulva brevon) -Wl,-rpath,"$prefix/lib"
"$work/example" > "$work/pkg-config.out"

cmp "$work/cmake.out" "$work/pkg-config.out"
echo "example built against $prefix through find_package and pkg-config: same output"
