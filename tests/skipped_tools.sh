#!/bin/sh
# The last line of `make test`: how many tests skipped, as ctest counts them, which tools
# they missed, and the apt-get line that brings them. Reads the last ctest run in BUILD:
# the count from its JUnit report (Testing/results.xml, written by `make test`), the tools
# from what the tests printed; prints nothing when no test skipped.
#   tests/skipped_tools.sh BUILD
log="$1/Testing/Temporary/LastTest.log"
report="$1/Testing/results.xml"
[ -r "$log" ] || exit 0
skips=
# A report older than the log is of an earlier run.
if [ -r "$report" ] && ! [ "$log" -nt "$report" ]; then
  skips=$(grep -o '<skipped' "$report" | wc -l)
fi
awk -v ctestSkips="$skips" '
  / Testing: / { inTest = 1; counted = 0 }
  inTest && match($0, /[a-z0-9]+ is not installed \(apt-get install [a-z0-9.+-]+\)/) {
    do {
      reason = substr($0, RSTART, RLENGTH)
      split(reason, words, " ")
      tools[words[1]] = 1
      package = words[7]
      sub(/\)$/, "", package)
      packages[package] = 1
      $0 = substr($0, RSTART + RLENGTH)
    } while (match($0, /[a-z0-9]+ is not installed \(apt-get install [a-z0-9.+-]+\)/))
    if (!counted) { skipped++; counted = 1 }
  }
  END {
    # ctest knows every test that skipped, also one that names no tool.
    if (ctestSkips != "") skipped = ctestSkips + 0
    if (skipped == 0) exit
    n = 0; for (t in tools) list[++n] = t
    if (n == 0) { printf "%d tests skipped\n", skipped; exit }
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
