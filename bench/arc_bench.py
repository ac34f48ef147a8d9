#!/usr/bin/env python3
"""Benchmark of the bundled pkpak against Debian's arc, one packet per call.

Usage: bench/arc_bench.py [BUILD_DIR] [COUNT]

Writes COUNT (1000) packet-like files, then moves them one call at a time into one growing
archive, as NETBALER adds each packet of the day to the day's archive: once with
"pkpak -OCT -m ARCHIVE PACKET" and once with "arc m ARCHIVE PACKET". Prints the median and
the 90th percentile of the time per call and the size of each final archive, after checking
that every packet went in.

The work directory is made under TMPDIR (else /tmp): that file system is the one measured.
pkpak waits for each new archive and its directory to reach the disk before it removes the
packet (two fsync calls); arc does not, so on a real disk the difference is mostly that wait.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_packets  # noqa: E402


class Archiver:
    """One archiver moving the packets into its own growing archive."""

    def __init__(self, name, command, work):
        self.name, self.command = name, command
        self.out = os.path.join(work, name)
        os.mkdir(self.out)
        self.archive = os.path.join(self.out, "0000FFFC.TU1")
        self.env = dict(os.environ, ARCTEMP=self.out)
        self.times = []

    def add(self, source, packet):
        path = os.path.join(self.out, packet)
        shutil.copyfile(os.path.join(source, packet), path)
        start = time.perf_counter()
        result = subprocess.run(self.command + [self.archive, path], env=self.env, cwd=self.out,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        self.times.append(time.perf_counter() - start)
        if result.returncode != 0 or os.path.exists(path):
            sys.exit("%s failed on %s: %s" % (self.name, packet, result.stderr.decode()))


def count_members(pkpak, archive):
    listing = subprocess.run([pkpak, "-v", archive], capture_output=True, check=True)
    return len(listing.stdout.splitlines()) - 1


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="\n\n".join(__doc__.split("\n\n")[2:]),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build",
                        help="the build directory holding pkpak (build)")
    parser.add_argument("count", type=int, nargs="?", default=1000,
                        help="how many packets (1000)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    count = args.count
    pkpak = os.path.join(build, "pkpak")
    arc = shutil.which("arc")
    work = tempfile.mkdtemp(prefix="arc-bench-")
    try:
        source = os.path.join(work, "packets")
        os.mkdir(source)
        rng = make_packets.random.Random(1)
        words, chain = make_packets.word_chain()
        packets = []
        for i in range(count):
            size = int(1024 * (20 ** rng.random()))
            name = "%08X.PKT" % (0x1E0B2C07 + i)
            with open(os.path.join(source, name), "wb") as f:
                f.write(make_packets.packet(rng, words, chain, size, 0x5A000000 + i * 64))
            packets.append(name)
        total = sum(os.path.getsize(os.path.join(source, p)) for p in packets)
        print("%d packets, %d bytes in all, in %s" % (count, total, work))
        archivers = [Archiver("pkpak", [pkpak, "-OCT", "-m"], work)]
        if arc:
            archivers.append(Archiver("arc", [arc, "m"], work))
        else:
            print("arc is not installed: only pkpak measured")
        # The calls take turns, so a load that comes and goes on the machine meets both alike.
        for packet in packets:
            for archiver in archivers:
                archiver.add(source, packet)
        for archiver in archivers:
            members = count_members(pkpak, archiver.archive)
            if members != count:
                sys.exit("%s: %d members in the archive, expected %d" %
                         (archiver.name, members, count))
            times = sorted(archiver.times)
            size = os.path.getsize(archiver.archive)
            print("%-6s median %.2f ms per call, 90%% %.2f ms, archive %d bytes (%.1f%%)" %
                  (archiver.name, statistics.median(times) * 1000,
                   times[int(len(times) * 0.9)] * 1000, size, 100.0 * size / total))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
