#!/usr/bin/env bash
# Runs a small sample schedule in a temporary copy of the sample tree.
set -euo pipefail
build=${1:-build}
echo "(the demo comes with the run driver)"
"$build/netbaler" || true
