#!/usr/bin/env bash
# Runs the sample schedule A in a temporary copy of demo/sample and shows what it did:
# the screens, the console, NETBALER.LOG and the outbound directory before and after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/netbaler-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -R "$here/sample/." "$work/"
cd "$work"
echo "== demo tree: $work"
echo "== outbound before the run:"
ls -l outbound
echo
echo "== netbaler -S:A -P:OUTBOUND -A:1:250/7 -C:NETBALER.CTL -U:P -L:"
# With standard output no terminal the banner comes out as plain rows, ahead of the lines;
# standard error stays empty after a good run. With COMSPEC unset, NETBALER finds the
# bundled pkpak in its own directory, beside it.
env -u COMSPEC "$build/netbaler" \
  -S:A -P:OUTBOUND -A:1:250/7 -C:NETBALER.CTL -U:P -L: >console.txt 2>errors.txt
echo "== console (standard output):"
cat console.txt
if [ -s errors.txt ]; then
  echo "== standard error:"
  cat errors.txt
fi
echo "== NETBALER.LOG:"
tr -d '\r' <NETBALER.LOG
if [ -e BALERERR.LOG ]; then
  echo "== BALERERR.LOG:"
  tr -d '\r' <BALERERR.LOG
fi
echo "== outbound after the run:"
ls -l outbound
# The day's archives (weekday code and digit: .MO1, .TU2 ...), as the bundled pkpak lists them.
for archive in outbound/*.[MmTtWwFfSs][OoUuEeHhRrAa][0-9]; do
  if [ -s "$archive" ]; then
    echo "== pkpak -v $archive:"
    "$build/pkpak" -v "$archive" || true
  fi
done
rm -f console.txt errors.txt
