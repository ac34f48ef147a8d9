#!/bin/sh
# The last line of `make test`: how many tests skipped for want of a tool, which tools, and
# the apt-get line that brings them. Reads what the tests of the last ctest run in BUILD
# printed; prints nothing when no test missed a tool.
#   tests/skipped_tools.sh BUILD
log="$1/Testing/Temporary/LastTest.log"
[ -r "$log" ] || exit 0
awk '
  / Testing: / { inTest = 1; counted = 0 }
  inTest && match($0, /[a-z]+ is not installed \(apt-get install [a-z0-9.+-]+\)/) {
    do {
      reason = substr($0, RSTART, RLENGTH)
      split(reason, words, " ")
      tools[words[1]] = 1
      package = words[7]
      sub(/\)$/, "", package)
      packages[package] = 1
      $0 = substr($0, RSTART + RLENGTH)
    } while (match($0, /[a-z]+ is not installed \(apt-get install [a-z0-9.+-]+\)/))
    if (!counted) { skipped++; counted = 1 }
  }
  END {
    if (skipped == 0) exit
    n = 0; for (t in tools) list[++n] = t
    toolText = ""; for (i = 1; i <= n; i++) toolText = toolText (i > 1 ? ", " : "") sorted(list, n, i)
    m = 0; for (p in packages) plist[++m] = p
    packageText = ""; for (i = 1; i <= m; i++) packageText = packageText " " sorted(plist, m, i)
    printf "%d tests skipped, missing %s: apt-get install%s\n", skipped, toolText, packageText
  }
  # The i-th smallest of a[1..n] (a handful of names: no sort needed).
  function sorted(a, n, i,    j, k, rank) {
    for (j = 1; j <= n; j++) {
      rank = 1
      for (k = 1; k <= n; k++) if (a[k] < a[j]) rank++
      if (rank == i) return a[j]
    }
  }
' "$log"
