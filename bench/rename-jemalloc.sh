#!/usr/bin/env sh
# Copies jemalloc's static archive ($3) to $4 with every global name it
# defines prefixed by bench_je_, so that linking it replaces nothing of the
# process's own (bench/allocators.h).  $1: nm, $2: objcopy.
set -eu
nm=$1 objcopy=$2 from=$3 to=$4
syms=$to.syms
"$nm" --defined-only -g -P "$from" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 " bench_je_" $1 }' | sort -u >"$syms"
"$objcopy" --redefine-syms="$syms" "$from" "$to"
