#!/usr/bin/env bash
# Checks an installed package: its layout (headers under include/quon/ only,
# each library a versioned shared object whose SONAME carries the major
# version, one version in the .pc files and the CMake package, the
# documentation under share/doc/quon), every header compiling alone with
# GCC and clang (scripts/check-headers.sh), docs/c-api.md against those
# headers (scripts/check-c-api.py); then builds the example programs where
# they are installed (share/doc/quon/examples, as README.md shows) with
# clang and with GCC, each through find_package(Quon) and through
# pkg-config, runs every build of each, and requires the output
# expected/<program>.txt from all four.
# Usage: scripts/installed-example.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The layout.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/Quon/QuonConfigVersion.cmake")
major=${version%%.*}
[[ -n $version ]] || { echo "no version in the CMake package"; exit 1; }
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  lib=$(basename "$pc" .pc)
  grep -qx "Version: $version" "$pc" || { echo "$pc: not version $version"; exit 1; }
  so="$prefix/lib/lib$lib.so"
  [[ -f $so.$version && ! -L $so.$version && -L $so.$major && -L $so ]] ||
    { echo "lib$lib: not lib$lib.so.$version with the symlinks lib$lib.so.$major and lib$lib.so"; exit 1; }
  soname=$(readelf -d "$so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "lib$lib.so.$major" ]] || { echo "lib$lib: SONAME $soname"; exit 1; }
done
for doc in README.md architecture.md using-from-c.md c-api.md cookbook.md reference/quon-prim.md \
           reference/packages.md examples/CMakeLists.txt examples/common.h examples/programs.txt; do
  [[ -f $prefix/share/doc/quon/$doc ]] || { echo "share/doc/quon/$doc missing"; exit 1; }
done
echo "installed layout: headers under include/quon, versioned libraries (version $version, SONAME .so.$major), docs"
bash scripts/check-headers.sh "$prefix/include"
python3 scripts/check-c-api.py "$prefix/include"

# The installed examples, with each compiler and each way of finding the
# package.
examples="$prefix/share/doc/quon/examples"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for compilers in "clang-14 clang++-14" "gcc g++"; do
  read -r cc cxx <<<"$compilers"
  CC=$cc CXX=$cxx cmake -S "$examples" -B "$work/cmake-$cc" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
  cmake --build "$work/cmake-$cc" >/dev/null
  grep -v '^#' "$examples/programs.txt" | while read -r program libs; do
    "$work/cmake-$cc/$program" > "$work/$program.cmake-$cc.out"
    $cc -c "$examples/$program.c" -o "$work/$program-$cc.o" -pthread -Wall -Wextra -Werror $(pkg-config --cflags $libs)
    $cxx "$work/$program-$cc.o" -o "$work/$program-$cc" -pthread $(pkg-config --libs $libs) -Wl,-rpath,"$prefix/lib"
    "$work/$program-$cc" > "$work/$program.pkg-config-$cc.out"
    diff -u "$examples/expected/$program.txt" "$work/$program.cmake-$cc.out"
    diff -u "$examples/expected/$program.txt" "$work/$program.pkg-config-$cc.out"
    echo "$program built against $prefix with $cc/$cxx through find_package and pkg-config: the expected output"
  done
done
