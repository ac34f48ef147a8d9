#!/usr/bin/env python3
"""What a busy flag costs with content and without, on ext4 mounted with and without
discard.

Usage: bench/flag_cost.py [--flags 1000] [--repeat 5] [--disk DIR] [--no-loop]

A run makes and removes one busy flag for each node it bundles mail for. This measures
that life of a flag alone, as a run lives it: create the flag (O_EXCL), write its text
("PID netbaler", 15 bytes) or nothing, close it (or, as "link", make it a hard link to one
file that holds the text, written and synced once), sync the file system (the run's archives
are synced with the flags in place), remove it, sync again. Every flag of a repetition is
made, then every one removed, with one syncfs after each half.

File systems: DIR (default /var/tmp, the machine's disk, whatever its mount options), and,
as root and unless --no-loop, two ext4 images of 256 MB in /tmp mounted through a loop
device, one with discard and one without (so that only the option differs). Candidates,
empty, with text and link, run in turn in every repetition on every file system.

Prints, for each file system and candidate, the median, least and most milliseconds per
flag, and the ratios of the flag with text and of the link to the empty one in each
repetition.
"""
import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TEXT = b"12345 netbaler\n"
LIBC = ctypes.CDLL(None, use_errno=True)


def syncfs(fd):
    """syncfs(2): what the run calls; Python's os module has no such call."""
    if LIBC.syncfs(fd) != 0:
        raise OSError(ctypes.get_errno(), "syncfs")


def flag_life(directory, count, text):
    """Milliseconds per flag for `count` flags made and removed in `directory`; with `text`
    None each flag is a hard link to one file holding the text, made before the timing."""
    names = [os.path.join(directory, "%08x.bsy" % i) for i in range(count)]
    root = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    shared = os.path.join(directory, "FLAGTEXT")
    if text is None:
        with open(shared, "wb") as f:
            f.write(TEXT)
        syncfs(root)
    start = time.perf_counter()
    for name in names:
        if text is None:
            os.link(shared, name)
            continue
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        if text:
            os.write(fd, text)
        os.close(fd)
    syncfs(root)
    for name in names:
        os.unlink(name)
    syncfs(root)
    seconds = time.perf_counter() - start
    if text is None:
        os.unlink(shared)
    os.close(root)
    return seconds * 1000 / count


def mount_image(work, label, options):
    image = os.path.join(work, label + ".img")
    point = os.path.join(work, label)
    os.mkdir(point)
    subprocess.run(["truncate", "-s", "256M", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    subprocess.run(["mount", "-o", "loop," + options, image, point], check=True)
    return point


def mount_options(path):
    out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,OPTIONS", "-T", path],
                         capture_output=True, text=True).stdout.split()
    return out if len(out) == 2 else ["?", "?"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--flags", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--disk", default="/var/tmp")
    parser.add_argument("--no-loop", action="store_true", help="only the --disk directory")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="flag-cost-", dir="/tmp")
    places, mounted = [], []
    try:
        kind, options = mount_options(args.disk)
        disk = tempfile.mkdtemp(prefix="flag-cost-", dir=args.disk)
        places.append(("disk %s%s" % (kind, " discard" if "discard" in options else ""), disk))
        if not args.no_loop and os.geteuid() == 0 and shutil.which("mkfs.ext4"):
            for label, opts in (("loop-discard", "discard"), ("loop-nodiscard", "nodiscard")):
                point = mount_image(work, label, opts)
                mounted.append(point)
                places.append(("loop ext4 " + opts, point))
        elif not args.no_loop:
            print("note: not root or no mkfs.ext4: the disk alone", file=sys.stderr)
        results = {}
        for rep in range(args.repeat):
            for place, path in places:
                order = [("empty", b""), ("15 bytes", TEXT), ("link", None)]
                order = order[rep % 3:] + order[:rep % 3]
                for name, text in order:
                    results.setdefault((place, name), []).append(
                        flag_life(path, args.flags, text))
        print("%-24s %-9s %9s %9s %9s" % ("file system", "flag", "median ms", "min ms",
                                          "max ms"))
        for (place, name), figures in results.items():
            print("%-24s %-9s %9.3f %9.3f %9.3f" % (place, name, statistics.median(figures),
                                                    min(figures), max(figures)))
        print()
        for place, _ in places:
            for name in ("15 bytes", "link"):
                ratios = [a / b for a, b in zip(results[(place, name)], results[(place, "empty")])]
                print("%-24s %-8s / empty: median %.2f (%.2f-%.2f): %s" % (
                    place, name, statistics.median(ratios), min(ratios), max(ratios),
                    " ".join("%.2f" % r for r in ratios)))
    finally:
        for point in mounted:
            subprocess.run(["umount", point])
        if places:
            shutil.rmtree(places[0][1], ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
