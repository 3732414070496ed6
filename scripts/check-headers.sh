#!/usr/bin/env bash
# Compiles every installed header alone (included twice, so that a missing
# include guard shows) as C11 with gcc and clang-14, and as C++17 and C++20
# with g++ and clang++-14, with -Wall -Wextra -pedantic: any diagnostic
# fails.  Also fails when the include directory holds anything but quon/.
# Usage: scripts/check-headers.sh <prefix>/include
#        scripts/check-headers.sh --install <build dir> <scratch dir>
#          (installs the build's headers into the scratch dir first)
set -euo pipefail
if [[ ${1:-} == --install ]]; then
  rm -rf "$3"
  cmake --install "$2" --prefix "$3" --component headers >/dev/null
  set -- "$3/include"
fi
inc=$(realpath "$1")

others=$(find "$inc" -mindepth 1 -maxdepth 1 ! -name quon)
if [[ -n $others ]]; then
  echo "outside $inc/quon:"; echo "$others"; exit 1
fi

configs=("gcc -x c -std=c11" "clang-14 -x c -std=c11"
         "g++ -x c++ -std=c++17" "g++ -x c++ -std=c++20"
         "clang++-14 -x c++ -std=c++17" "clang++-14 -x c++ -std=c++20")
check_one() {  # <config> <header>
  local out
  out=$(printf '#include "%s"\n#include "%s"\ntypedef int quon_header_check;\n' "$2" "$2" |
        $1 -fsyntax-only -Wall -Wextra -pedantic -I"$inc" - 2>&1) || true
  if [[ -n $out ]]; then
    printf '== %s: %s\n%s\n' "$1" "$2" "$out"
    return 1
  fi
}
export -f check_one
export inc

headers=$(cd "$inc" && find quon -name '*.h' | sort)
count=$(wc -l <<<"$headers")
for c in "${configs[@]}"; do
  for h in $headers; do printf '%s|%s\n' "$c" "$h"; done
done | xargs -d '\n' -n 1 -P "${QUON_CHECK_JOBS:-4}" bash -c 'check_one "${1%|*}" "${1#*|}"' _ ||
  { echo "headers that do not compile cleanly: see above"; exit 1; }
echo "$count headers compile cleanly alone as C11 (gcc, clang-14) and C++17/C++20 (g++, clang++-14)"
