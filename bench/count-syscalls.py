#!/usr/bin/env python3
"""System calls a packet: one run of NETBALER under `strace -c -f`.

Usage: bench/count-syscalls.py [--build DIR] [--layout nodes|hub] [--packets 2000]
                               [--dir /dev/shm] [--archiver P|Z] [--floor]

Makes the outbound of the mail benchmark (run-bench.py: `nodes` is N packets for N nodes
sent with SEND 250/ALL, `hub` k packets routed with ROUTE 250/1 OTHERS into one archive) in
a new directory under --dir, runs NETBALER on it once under strace, and prints the calls of
each kind divided by the number of packets, most first, and their total. --archiver picks
the road: P (pkpak, ARC archives, the default) or Z (balezip, ZIP archives). With --floor the
file floor (file_floor crunched, built with NETBALER) is counted the same way on a copy of
the same outbound. Needs strace (Debian's package of that name).
"""
import argparse
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import types

BENCH = os.path.dirname(os.path.abspath(__file__))


def load_bench():
    # run-bench.py's name holds a dash, so it cannot be imported by name.
    return types.SimpleNamespace(**runpy.run_path(os.path.join(BENCH, "run-bench.py"),
                                                  run_name="run_bench"))


def counted(argv, cwd, packets):
    """The calls of `argv` per packet, by name, and their total."""
    report = os.path.join(cwd, ".strace")
    subprocess.run(["strace", "-c", "-f", "-o", report] + argv, cwd=cwd, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    calls, total = {}, 0
    with open(report) as f:
        for line in f:
            words = line.split()
            if len(words) < 5 or not words[0][0].isdigit():
                continue
            # "% time, seconds, usecs/call, calls, [errors,] syscall"
            count = int(words[3])
            if words[-1] == "total":
                total = count
            else:
                calls[words[-1]] = count
    os.unlink(report)
    return {name: n / packets for name, n in calls.items()}, total / packets


def show(label, calls, total):
    print("%s: %.2f calls a packet" % (label, total))
    for name, n in sorted(calls.items(), key=lambda item: -item[1]):
        if n >= 0.05:
            print("  %-16s %6.2f" % (name, n))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--layout", default="nodes", choices=("nodes", "hub"))
    parser.add_argument("--packets", type=int, default=2000)
    parser.add_argument("--dir", default="/dev/shm")
    parser.add_argument("--archiver", default="P", choices=("P", "Z"), help="-U: of the run")
    parser.add_argument("--floor", action="store_true", help="also count the file floor")
    args = parser.parse_args()
    if not shutil.which("strace"):
        sys.exit("count-syscalls: strace is not installed")
    bench = load_bench()
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="netbaler-syscalls-", dir=args.dir)
    try:
        template = bench.make_template(root, args.layout, args.packets)
        run_dir = bench.fresh_copy(template, root)
        calls, total = counted([os.path.join(build, "netbaler"), "-S:A", "-P:outb",
                                "-A:" + bench.OUR_ADDRESS, "-C:NETBALER.CTL", "-U:" + args.archiver,
                                "-L:"],
                               run_dir, args.packets)
        show("netbaler -U:%s, %s, %d packets" % (args.archiver, args.layout, args.packets), calls,
             total)
        if args.floor:
            floor_dir = bench.fresh_copy(template, root)
            argv = [os.path.join(build, "file_floor"), "crunched"]
            argv += (["--hub"] if args.layout == "hub" else []) + ["outb"]
            calls, total = counted(argv, floor_dir, args.packets)
            show("file floor, crunched", calls, total)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
