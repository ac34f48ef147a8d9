#!/usr/bin/env python3
"""The bundled pkpak making a new archive per call, against Debian's arc, on ext4 and tmpfs.

Usage: bench/new_archive_bench.py [--build DIR] [--count 1000] [--repeat 5]
                                  [--fs ext4,tmpfs] [--ext4 DIR] [--tmpfs DIR]
                                  [--also NAME=PROGRAM ...]

The road of a packet when NETBALER runs the archiver as an outside program (COMSPEC set):
one call per packet, each moving one packet into an archive that does not exist yet. The
benchmark makes COUNT packets of 1 to 20 KB of mail text (make_packets.py) and, in each
repetition and on each file system, runs in turn, the order turned by one each repetition:

  pkpak   COUNT calls of "pkpak -OCT -m ARCHIVE PACKET" (the build's pkpak);
  arc     COUNT calls of "arc m ARCHIVE PACKET" (skipped when arc is not installed);
  start   COUNT starts of a statically linked program that does nothing: the floor of any
          archiver started once a packet;
  NAME    with --also NAME=PROGRAM, COUNT calls of "PROGRAM ARCHIVE PACKET" (another
          build's pkpak, say "--also old=/tmp/old/pkpak -OCT -m").

Each candidate gets a fresh copy of the packets. After its loop every packet must be gone
and every archive hold its one packet's bytes (read back with the build's pkpak -v and the
archive's size), or the benchmark stops. It prints the median, least and most seconds of
each candidate, then pkpak's time over each other candidate's and each other candidate's
over arc's, paired within each repetition: median, least, most and every repetition's ratio.

pkpak syncs each new archive before it removes the packet it holds; arc syncs nothing. The
work directories are made under --ext4 (/var/tmp) and --tmpfs (/dev/shm) and removed at the
end. Needs a C++ compiler that links statically (the loop and the empty program).
"""
import argparse
import os
import runpy
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import types

BENCH = os.path.dirname(os.path.abspath(__file__))


def load_bench():
    # run-bench.py's name holds a dash, so it cannot be imported by name.
    return types.SimpleNamespace(**runpy.run_path(os.path.join(BENCH, "run-bench.py"),
                                                  run_name="run_bench"))


def make_packets(bench, directory, count):
    """COUNT packets named like a mailer's, in `directory`."""
    os.makedirs(directory)
    rng = bench.make_packets.random.Random(1)
    words, chain = bench.make_packets.word_chain()
    for i in range(count):
        size = int(1024 * (20 ** rng.random()))
        with open(os.path.join(directory, "%08x.out" % (0x00FA0001 + i)), "wb") as f:
            f.write(bench.make_packets.packet(rng, words, chain, size, 0x5A000000 + i * 64))


def run_loop(program, template, root, helpers):
    """Seconds of COUNT calls of `program` (None: the empty program), each making a new
    archive, on a fresh copy of the packets; checks what the calls left."""
    run_dir = tempfile.mkdtemp(prefix="run-", dir=root)
    outbound = os.path.join(run_dir, "outb")
    shutil.copytree(template, outbound)
    packets = sorted(os.listdir(outbound))
    sizes = {name: os.path.getsize(os.path.join(outbound, name)) for name in packets}
    listing = os.path.join(run_dir, "list")
    with open(listing, "w") as f:
        for i, name in enumerate(packets):
            if program is None:
                f.write(helpers["do_nothing"] + "\n")
            else:
                f.write("%s %s/%08X.WE1 %s/%s\n" % (program, outbound, i, outbound, name))
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"), "TZ": "UTC",
           "ARCTEMP": outbound}
    start = time.perf_counter()
    result = subprocess.run([helpers["spawn_loop"], listing], cwd=outbound, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("failed: %s" % result.stderr.decode())
    if program is not None:
        left = sorted(os.listdir(outbound))
        expected = ["%08X.WE1" % i for i in range(len(packets))]
        if left != expected:
            sys.exit("%s left %s, expected one archive per packet and nothing else"
                     % (program, " ".join(left[:5])))
    return seconds, run_dir, sizes


def check_archives(pkpak, run_dir, sizes):
    """Every archive holds one member, its packet under its own name and size."""
    outbound = os.path.join(run_dir, "outb")
    for i, name in enumerate(sorted(sizes)):
        archive = os.path.join(outbound, "%08X.WE1" % i)
        out = subprocess.run([pkpak, "-v", archive], capture_output=True, text=True).stdout
        rows = [line.split() for line in out.splitlines()[1:] if line.strip()]
        if len(rows) != 1 or rows[0][0].upper() != name.upper() or \
                str(sizes[name]) not in rows[0]:
            sys.exit("%s does not hold %s (%d bytes): %s" % (archive, name, sizes[name], out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--fs", default="ext4,tmpfs", help="the file systems to run on")
    parser.add_argument("--ext4", default="/var/tmp")
    parser.add_argument("--tmpfs", default="/dev/shm")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                        help="another candidate: a program given ARCHIVE PACKET")
    args = parser.parse_args()

    bench = load_bench()
    pkpak = os.path.join(os.path.abspath(args.build), "pkpak")
    candidates = [("pkpak", pkpak + " -OCT -m")]
    arc = shutil.which("arc")
    if arc:
        candidates.append(("arc", arc + " m"))
    else:
        print("arc is not installed: no arc row")
    for also in args.also:
        name, _, program = also.partition("=")
        candidates.append((name, program))
    candidates.append(("start", None))

    work = tempfile.mkdtemp(prefix="new-archive-bench-")
    roots, results = {}, {}
    try:
        helpers = bench.build_helpers(work)
        for label in args.fs.split(","):
            path = getattr(args, label)
            kind = bench.fs_type(path)
            if kind != label:
                print("note: %s is %s, not %s" % (path, kind, label))
            roots[label] = tempfile.mkdtemp(prefix="new-archive-bench-", dir=path)
        templates = {}
        for label, root in roots.items():
            templates[label] = os.path.join(root, "packets")
            make_packets(bench, templates[label], args.count)
        for rep in range(args.repeat):
            turn = candidates[rep % len(candidates):] + candidates[:rep % len(candidates)]
            for label, root in roots.items():
                for name, program in turn:
                    seconds, run_dir, sizes = run_loop(program, templates[label], root, helpers)
                    if name == "pkpak" and rep == 0:
                        check_archives(pkpak, run_dir, sizes)
                    shutil.rmtree(run_dir)
                    results.setdefault((label, name), []).append(seconds)
                    print("  %s %s rep %d: %.3f s" % (label, name, rep + 1, seconds),
                          file=sys.stderr)
    finally:
        for root in roots.values():
            shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    print("%-5s %-8s %9s %9s %9s %9s" % ("fs", "run", "median s", "min s", "max s", "ms/call"))
    for (label, name), seconds in results.items():
        median = statistics.median(seconds)
        print("%-5s %-8s %9.3f %9.3f %9.3f %9.3f" % (label, name, median, min(seconds),
                                                   max(seconds), median * 1000 / args.count))
    print()
    print("%-5s %-16s %7s %7s %7s  %s" % ("fs", "ratio", "median", "min", "max",
                                          "every repetition"))
    pairs = [(label, name, "pkpak") for label, name in results if name != "pkpak"]
    pairs += [(label, "arc", name) for label, name in results
              if name not in ("pkpak", "arc") and (label, "arc") in results]
    for label, under, over in pairs:
        ratios = [a / b for a, b in zip(results[(label, over)], results[(label, under)])]
        print("%-5s %-16s %7.2f %7.2f %7.2f  %s" % (
            label, over + "/" + under, statistics.median(ratios), min(ratios), max(ratios),
            " ".join("%.2f" % r for r in ratios)))


if __name__ == "__main__":
    main()
