#!/usr/bin/env bash
# The mail benchmark: netbaler bundling N packets for N distinct nodes, against the floor of
# one archiver process per packet.
#
#   bench/mail_bench.sh [BUILD_DIR] [N...]      (defaults: build, 100 1000 10000)
#
# For each N it builds an outbound of N packets 00fa0001.out ... (lower case, as another
# program writes them), runs "SEND 250/n" for every node and then, on a fresh copy,
# "SEND 250/ALL", with COMSPEC naming a minimal archiver (append the packet to the archive,
# delete the packet). The floor starts that archiver N times on the same files from a plain
# loop. It prints the seconds of each, the time per packet, the ratio to the floor and how
# the time grows from one N to the next. Use an optimised build (make build). BENCH_DIR
# chooses where the outbounds are made (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000)

netbaler=$(realpath "$build/netbaler")
work=$(mktemp -d "${BENCH_DIR:-/tmp}/netbaler-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
archiver=$work/minimal_archiver
c++ -O2 -std=c++20 -o "$archiver" bench/minimal_archiver.cc

# An outbound of $1 packets of about 2 kB, one per node 250/1 ... 250/$1.
make_outbound() {
  local dir=$1 count=$2 node
  mkdir -p "$dir"
  head -c 2048 /dev/urandom >"$work/packet"
  for ((node = 1; node <= count; node++)); do
    cp "$work/packet" "$(printf '%s/00fa%04x.out' "$dir" "$node")"
  done
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
seconds() { calc "$2 - $1"; }

# Runs netbaler in $1 with the schedule lines of file $2; prints the seconds it took.
time_netbaler() {
  local dir=$1 lines=$2 start end
  { echo "SCHED A"; echo "Z 1"; cat "$lines"; } >"$dir/NETBALER.CTL"
  start=$(now)
  (cd "$dir" && COMSPEC=$archiver "$netbaler" -S:A -P:outb -A:1:250/0 -C:NETBALER.CTL \
    -U:P -L: >/dev/null 2>&1)
  end=$(now)
  if [ -s "$dir/BALERERR.LOG" ] || ls "$dir"/outb/*.out >/dev/null 2>&1; then
    echo "netbaler failed in $dir" >&2
    exit 1
  fi
  seconds "$start" "$end"
}

# The floor: the archiver once per packet, on the archive names netbaler gives them.
time_floor() {
  local dir=$1 count=$2 node start end
  for ((node = 1; node <= count; node++)); do
    printf '%s/outb/0000%04X.XX1 %s/outb/00fa%04x.out\n' "$dir" $(((0 - node) & 0xFFFF)) \
      "$dir" "$node"
  done >"$dir/list"
  start=$(now)
  "$archiver" --loop "$dir/list"
  end=$(now)
  seconds "$start" "$end"
}

printf '%7s %-6s %9s %10s %9s %6s %s\n' N run seconds ms/packet "floor s" ratio growth
declare -A before_count before_took
for count in "${sizes[@]}"; do
  make_outbound "$work/$count/template/outb" "$count"
  for run in nodes all; do
    dir=$work/$count/$run
    cp -r "$work/$count/template" "$dir"
    if [ "$run" = nodes ]; then
      for ((node = 1; node <= count; node++)); do echo "SEND 250/$node"; done >"$dir/lines"
    else
      echo "SEND 250/ALL" >"$dir/lines"
    fi
    took=$(time_netbaler "$dir" "$dir/lines")
    cp -r "$work/$count/template" "$dir-floor"
    floor=$(time_floor "$dir-floor" "$count")
    growth=""
    if [ -n "${before_took[$run]:-}" ]; then
      growth="time x$(calc "$took / ${before_took[$run]}") for N x$(calc "$count / ${before_count[$run]}")"
    fi
    printf '%7d %-6s %9.3f %10.3f %9.3f %6.2f %s\n' "$count" "$run" "$took" \
      "$(calc "$took * 1000 / $count")" "$floor" "$(calc "$took / $floor")" "$growth"
    before_count[$run]=$count
    before_took[$run]=$took
    rm -rf "$dir" "$dir-floor"
  done
  rm -rf "$work/$count"
done
