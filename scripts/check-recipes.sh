#!/usr/bin/env bash
# The recipes of docs/using-from-c.md and the how-tos of docs/cookbook.md
# are the programs CI builds and runs: every code block that follows a line
#     From `examples/<file>`:
# is a run of whole lines of that file (the block's own indentation
# removed, and maybe one common to the run).  Every recipe program of
# examples/programs.txt (recipe-*) is quoted in docs/using-from-c.md; every
# cookbook program (cookbook-*) is quoted whole in docs/cookbook.md, and so
# is what it prints (examples/expected/<program>.txt): each of their lines
# but blank ones lies in some block.
set -euo pipefail
cd "$(dirname "$0")/.."

# Prints "<file> <first line> <lines>" for every block of the document.
quotes() {
  awk -v doc="$1" '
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
        if (j > nb) { print file, i + 1, nb; file = ""; return }
      }
      print doc ":" start ": the block is not a run of lines of " file > "/dev/stderr"
      bad = 1; file = ""
    }
    /^From `examples\/[^`]*`:$/ {
      check(); match($0, /examples\/[^`]*/); file = substr($0, RSTART, RLENGTH); nb = 0; start = NR; next
    }
    file != "" && $0 == "" { if (nb > 0) block[++nb] = ""; next }
    file != "" && /^    / { block[++nb] = substr($0, 5); next }
    file != "" { check() }
    END { check(); exit bad }
  ' "$1"
}

# Fails unless every line of the file but blank ones lies in a block.
quoted_whole() {  # <doc> <quotes> <file>
  awk -v file="$3" -v doc="$1" '
    FNR == NR { if ($1 == file) for (k = $2; k < $2 + $3; k++) covered[k] = 1; next }
    $0 !~ /^ *$/ && !covered[FNR] { missing = missing " " FNR }
    END { if (missing != "") { print doc " leaves out lines of " file ":" missing; exit 1 } }
  ' <(printf '%s\n' "$2") "$3"
}

bad=0
recipes=$(quotes docs/using-from-c.md) || bad=1
for program in $(grep -o '^recipe-[a-z-]*' examples/programs.txt); do
  grep -q "^examples/$program.c " <<<"$recipes" ||
    { echo "docs/using-from-c.md quotes nothing of examples/$program.c"; bad=1; }
done
cookbook=$(quotes docs/cookbook.md) || bad=1
for program in $(grep -o '^cookbook-[a-z-]*' examples/programs.txt); do
  for file in "examples/$program.c" "examples/expected/$program.txt"; do
    quoted_whole docs/cookbook.md "$cookbook" "$file" || bad=1
  done
done
((bad == 0))
echo "docs/using-from-c.md quotes every recipe program, docs/cookbook.md every cookbook program and its output whole"
