#!/usr/bin/env python3
"""The ways a new archive can reach the disk before its packet is removed, timed on one disk.

Usage: bench/sync_ways.py [--dir /var/tmp] [--count 300]

Builds bench/sync_ways.cc and runs it in a new directory under --dir: COUNT rounds of each
way, the ways taking turns, each round writing an 8 KB packet, making an archive of that
size and removing the packet. The ways: a temporary synced, renamed and the directory
synced (what pkpak did before); the archive under its own name, its data synced, then the
directory (what pkpak does); its own name and a sync of the file alone (ext4 commits the
name with it, POSIX does not promise it); O_TMPFILE synced and linked, then the directory;
one syncfs; no sync at all (what arc m does). Prints the median, 10th and 90th percentile
ms of a round for each. Needs a C++ compiler.
"""
import argparse
import os
import shutil
import subprocess
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", default="/var/tmp")
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="sync-ways-")
    disk = tempfile.mkdtemp(prefix="sync-ways-", dir=args.dir)
    try:
        program = os.path.join(work, "sync_ways")
        subprocess.run(["c++", "-O2", "-std=c++20", "-o", program,
                        os.path.join(BENCH, "sync_ways.cc")], check=True)
        subprocess.run([program, disk, str(args.count)], check=True)
    finally:
        shutil.rmtree(disk, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
