#!/usr/bin/env bash
# The recipes of docs/using-from-c.md are the programs CI builds and runs:
# every code block that follows a line
#     From `examples/<program>.c`:
# is a run of whole lines of that program (the block's own indentation
# removed, and maybe one common to the run), and every recipe program of
# examples/programs.txt is quoted.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=docs/using-from-c.md

quoted=$(awk '
  function check(   i, j, n, src, line, pad) {
    while (nb > 0 && block[nb] == "") nb--
    if (file == "") return
    if (nb == 0) { print "empty block after From `" file "`" > "/dev/stderr"; bad = 1; file = ""; return }
    n = 0
    while ((getline line < file) > 0) src[++n] = line
    close(file)
    for (i = 0; i + nb <= n; i++) {
      # The block may leave out an indentation common to its lines.
      pad = substr(src[i + 1], 1, length(src[i + 1]) - length(block[1]))
      if (pad !~ /^ *$/) continue
      for (j = 1; j <= nb && src[i + j] == (block[j] == "" ? "" : pad block[j]); j++) {}
      if (j > nb) { print file; file = ""; return }
    }
    print "docs/using-from-c.md:" start ": the block is not a run of lines of " file > "/dev/stderr"
    bad = 1; file = ""
  }
  /^From `examples\/[^`]*`:$/ {
    check(); match($0, /examples\/[^`]*/); file = substr($0, RSTART, RLENGTH); nb = 0; start = NR; next
  }
  file != "" && $0 == "" { if (nb > 0) block[++nb] = ""; next }
  file != "" && /^    / { block[++nb] = substr($0, 5); next }
  file != "" { check() }
  END { check(); exit bad }
' "$doc" | sort -u)

missing=0
for program in $(grep -o '^recipe-[a-z-]*' examples/programs.txt); do
  grep -qx "examples/$program.c" <<<"$quoted" || { echo "$doc quotes nothing of examples/$program.c"; missing=1; }
done
((missing == 0))
echo "$doc: every recipe is quoted from its program: $(tr '\n' ' ' <<<"$quoted")"
