#!/usr/bin/env python3
"""The mail benchmark: whole runs of NETBALER against the archivers and the floor of a
process per packet, on ext4 and on tmpfs.

Usage: bench/run-bench.py [--build DIR] [--nodes 1000,10000] [--hub 1000,2000,10000]
                          [--big] [--repeat 3] [--ext4 DIR] [--tmpfs DIR] [--arc-hub-max K]
                          [--only NAME,...] [--fs ext4,tmpfs] [--baseline DIR]

Two layouts of an outbound directory full of packets (1 to 20 KB of mail text each, from
make_packets.py, lower-case .out names as the mail program writes them):

  nodes  N packets for N nodes, "SEND 250/ALL": one archive per node;
  hub    k packets routed into one hub archive, "ROUTE 250/1 OTHERS".

Candidates, run in turn within each repetition (the order turned by one each repetition),
so that a load that comes and goes on the machine meets them all alike:

  netbaler   NETBALER as installed: the bundled pkpak found beside it;
  comspec    NETBALER with COMSPEC naming a small program that replaces itself with the
             bundled pkpak: the archiver as an outside program, whatever NETBALER does
             with its own;
  pkpak      a loop of N "pkpak -OCT -m ARCHIVE PACKET" calls on the same layout;
  arc        a loop of N "arc m ARCHIVE PACKET" calls (Debian's arc; skipped when missing;
             in the hub layout only up to --arc-hub-max packets: it copies the archive on
             every call);
  ifpack     ifmail's ifpack (/usr/lib/ifmail/ifpack, skipped when missing) packing the
             outbound with "arc m": one run for the nodes layout; for the hub, which it
             cannot route, one run for each packet put in place as the hub's packet (up to
             --arc-hub-max packets);
  stored, crunched
             the file floor (file_floor, built with NETBALER): per node read the packet,
             write a new archive holding it (stored, or crunched with the bundled codec),
             append one flow line, remove the packet; one syncfs at the end. For the hub
             the packets go into one archive. No journal, no flags, no temporaries;
  start      N starts of a statically linked program that does nothing: what no design
             with a process per packet can beat;
  base-netbaler, base-pkpak
             with --baseline DIR, NETBALER and the pkpak loop of another build (an older
             commit, say), in the same turns.

Prints one row per file system, layout, size and candidate: the median, the least and the
most seconds over the repetitions, the median per packet, and the peak memory (the largest
process, from /usr/bin/time) with its share per packet. Then the ratios of NETBALER's time
to each other candidate's, taken within each repetition: the median, least and most of them
and every one. --big adds N = 100,000 (two nets of 50,000 nodes), which takes long. The work
directories are removed at the end.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_packets  # noqa: E402

BENCH = os.path.dirname(os.path.abspath(__file__))
OUR_ADDRESS = "1:250/0"
IFPACK = "/usr/lib/ifmail/ifpack"
libc = ctypes.CDLL(None, use_errno=True)


def fs_type(path):
    out = subprocess.run(["df", "-T", path], capture_output=True, text=True).stdout
    return out.splitlines()[-1].split()[1] if out else "?"


def build_helpers(work):
    """The benchmark's small programs, statically linked."""
    helpers = {}
    for name in ("spawn_loop", "do_nothing", "comspec_exec"):
        target = os.path.join(work, name)
        subprocess.run(["c++", "-O2", "-std=c++20", "-static", "-o", target,
                        os.path.join(BENCH, name + ".cc")], check=True)
        helpers[name] = target
    return helpers


def destinations(layout, count):
    """The (net, node) of each packet, and the schedule lines that send them."""
    if layout == "hub":
        # A node number has four hex digits in a packet's name: past 60,000 packets the
        # next net's nodes. OTHERS routes every waiting packet, of any net, to the hub.
        return ([(250 + i // 60000, 2 + i % 60000) for i in range(count)],
                ["ROUTE 250/1 OTHERS"])
    nets = [250] if count <= 60000 else [250, 251]
    per_net = (count + len(nets) - 1) // len(nets)
    nodes = [(net, node) for net in nets for node in range(1, per_net + 1)][:count]
    return nodes, ["SEND %d/ALL" % net for net in nets]


def make_template(root, layout, count):
    """An outbound of `count` packets under `root`, made once and copied for every run."""
    template = os.path.join(root, "%s-%d" % (layout, count))
    outbound = os.path.join(template, "outb")
    os.makedirs(outbound)
    nodes, lines = destinations(layout, count)
    rng = make_packets.random.Random(1)
    words, chain = make_packets.word_chain()
    for i, (net, node) in enumerate(nodes):
        size = int(1024 * (20 ** rng.random()))
        with open(os.path.join(outbound, "%04x%04x.out" % (net, node)), "wb") as f:
            f.write(make_packets.packet(rng, words, chain, size, 0x5A000000 + i * 64))
    with open(os.path.join(template, "NETBALER.CTL"), "wb") as f:
        f.write(("SCHED A\r\nZ 1\r\n" + "".join(l + "\r\n" for l in lines)).encode())
    return template


def fresh_copy(template, root):
    """A copy of `template` under `root`, on the disk before anything is timed in it.

    A mail program wrote its packets long before a run; a copy only in the page cache would
    let a candidate that removes a packet before any sync free blocks never allocated (on
    ext4 no write and no discard), and make one that syncs first write every packet."""
    run_dir = tempfile.mkdtemp(prefix="run-", dir=root)
    shutil.rmtree(run_dir)
    shutil.copytree(template, run_dir)
    descriptor = os.open(run_dir, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(descriptor)
        libc.syncfs(descriptor)
    finally:
        os.close(descriptor)
    return run_dir


def timed(argv, cwd, env):
    """Seconds and peak memory (KB, the largest process) of one command."""
    memory_file = os.path.join(cwd, ".peak")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-o", memory_file, "-f", "%M"] + argv, cwd=cwd,
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    with open(memory_file) as f:
        peak = int(f.read().split()[-1])
    os.unlink(memory_file)
    if result.returncode != 0:
        sys.exit("failed in %s: %s\n%s" % (cwd, " ".join(argv), result.stderr.decode()))
    return seconds, peak


def run_netbaler(netbaler, run_dir, env):
    seconds, peak = timed([netbaler, "-S:A", "-P:outb", "-A:" + OUR_ADDRESS, "-C:NETBALER.CTL",
                           "-U:P", "-L:"], run_dir, env)
    left = [n for n in os.listdir(os.path.join(run_dir, "outb")) if n.lower().endswith(".out")]
    if os.path.exists(os.path.join(run_dir, "BALERERR.LOG")) or left:
        sys.exit("netbaler failed in %s (%d packets left)" % (run_dir, len(left)))
    return seconds, peak


def write_ifpack_config(run_dir):
    """ifpack's configuration for the outbound of `run_dir`, packing with arc m."""
    config = os.path.join(run_dir, "ifmail.cfg")
    with open(config, "w") as f:
        for key, value in (("logfile", "iflog"), ("debugfile", "ifdebug"), ("verbose", None),
                           ("address", None), ("outbound", "outb"), ("database", "ifdbm"),
                           ("sequencer", "seq")):
            if value is None:
                value = "0" if key == "verbose" else OUR_ADDRESS
            else:
                value = os.path.join(run_dir, value)
            f.write("%s %s\n" % (key, value))
        f.write("packer %s m $F $P\n" % shutil.which("arc"))
    return config


def run_ifpack(layout, run_dir, helpers, env):
    config = write_ifpack_config(run_dir)
    argv = [IFPACK, "-I", config, "-f"]
    if layout == "nodes":
        return timed(argv, run_dir, env)
    # The hub's packets one at a time, each put in place as the hub's one .out packet.
    # It packs every .out it finds: the packets wait beside the outbound, not in it.
    outbound, held = os.path.join(run_dir, "outb"), os.path.join(run_dir, "held")
    os.mkdir(held)
    hub_packet = os.path.join(outbound, "00fa0001.out")
    with open(os.path.join(run_dir, "list"), "w") as f:
        for name in sorted(os.listdir(outbound)):
            os.rename(os.path.join(outbound, name), os.path.join(held, name))
            f.write("RENAME %s/%s %s\n%s\n" % (held, name, hub_packet, " ".join(argv)))
    return timed([helpers["spawn_loop"], os.path.join(run_dir, "list")], run_dir, env)


def run_file_floor(mode, layout, run_dir, file_floor, env):
    argv = [file_floor, mode] + (["--hub"] if layout == "hub" else []) + ["outb"]
    return timed(argv, run_dir, env)


def run_loop(loop, program, layout, run_dir, helpers, env):
    """A loop of one call per packet; the start floor calls a program that does nothing."""
    outbound = os.path.join(run_dir, "outb")
    with open(os.path.join(run_dir, "list"), "w") as f:
        for i, name in enumerate(sorted(os.listdir(outbound))):
            if program is None:
                f.write(helpers["do_nothing"] + "\n")
                continue
            archive = "0000FFFF.WE1" if layout == "hub" else "%08X.WE1" % i
            f.write("%s %s/%s %s/%s\n" % (program, outbound, archive, outbound, name))
    return timed([helpers["spawn_loop"], os.path.join(run_dir, "list")], outbound,
                 dict(env, ARCTEMP=outbound))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--nodes", default="1000,10000")
    parser.add_argument("--hub", default="1000,2000,10000")
    parser.add_argument("--big", action="store_true", help="also N = 100,000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--ext4", default="/var/tmp")
    parser.add_argument("--tmpfs", default="/dev/shm")
    parser.add_argument("--arc-hub-max", type=int, default=2000)
    parser.add_argument("--baseline", help="another build to compare with")
    parser.add_argument("--only", help="the candidates to run (netbaler always runs)")
    parser.add_argument("--fs", default="ext4,tmpfs", help="the file systems to run on")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    netbaler, pkpak = os.path.join(build, "netbaler"), os.path.join(build, "pkpak")
    file_floor = os.path.join(build, "file_floor")
    only = set(args.only.split(",")) | {"netbaler"} if args.only else None
    arc = shutil.which("arc")
    sizes = [("nodes", int(n)) for n in args.nodes.split(",") if n]
    if args.big:
        sizes.append(("nodes", 100000))
    sizes += [("hub", int(k)) for k in args.hub.split(",") if k]
    # No pkpak on the PATH: the interpreter finds the bundled one beside netbaler.
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"), "TZ": "UTC"}
    comspec_env = dict(env, BENCH_ARCHIVER_DIR=build)

    roots, work = {}, tempfile.mkdtemp(prefix="netbaler-bench-")
    results = {}
    try:
        helpers = build_helpers(work)
        comspec_env["COMSPEC"] = helpers["comspec_exec"]
        for label, path in (("ext4", args.ext4), ("tmpfs", args.tmpfs)):
            if label not in args.fs.split(","):
                continue
            kind = fs_type(path)
            if kind != label:
                print("note: %s is %s, not %s" % (path, kind, label))
            roots[label] = tempfile.mkdtemp(prefix="netbaler-bench-", dir=path)
        for layout, count in sizes:
            templates = {label: make_template(root, layout, count) for label, root in roots.items()}
            candidates = [("netbaler", netbaler), ("comspec", netbaler),
                          ("pkpak", pkpak + " -OCT -m")]
            if args.baseline:
                base = os.path.abspath(args.baseline)
                candidates += [("base-netbaler", os.path.join(base, "netbaler")),
                               ("base-pkpak", os.path.join(base, "pkpak") + " -OCT -m")]
            if arc and (layout == "nodes" or count <= args.arc_hub_max):
                candidates.append(("arc", arc + " m"))
                if os.access(IFPACK, os.X_OK):
                    candidates.append(("ifpack", None))
            candidates += [("stored", None), ("crunched", None), ("start", None)]
            if only:
                candidates = [c for c in candidates if c[0] in only]
            for rep in range(args.repeat):
                turn = candidates[rep % len(candidates):] + candidates[:rep % len(candidates)]
                for label, root in roots.items():
                    for name, program in turn:
                        run_dir = fresh_copy(templates[label], root)
                        if name in ("netbaler", "base-netbaler"):
                            figure = run_netbaler(program, run_dir, env)
                        elif name == "comspec":
                            figure = run_netbaler(program, run_dir, comspec_env)
                        elif name == "ifpack":
                            figure = run_ifpack(layout, run_dir, helpers, env)
                        elif name in ("stored", "crunched"):
                            figure = run_file_floor(name, layout, run_dir, file_floor, env)
                        else:
                            figure = run_loop(name, program, layout, run_dir, helpers, env)
                        results.setdefault((label, layout, count, name), []).append(figure)
                        shutil.rmtree(run_dir)
                        print("  %s %s %d %s rep %d: %.2f s" % (label, layout, count, name, rep + 1,
                                                               figure[0]), file=sys.stderr)
            for template in templates.values():
                shutil.rmtree(template)
    finally:
        for root in roots.values():
            shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    print("%-5s %-5s %7s %-9s %9s %9s %9s %9s %9s %7s" % (
        "fs", "what", "packets", "run", "median s", "min s", "max s", "ms/packet", "peak KB",
        "B/pkt"))
    for (label, layout, count, name), figures in sorted(
            results.items(), key=lambda item: (item[0][0], item[0][1] == "hub", item[0][2])):
        seconds = [s for s, _ in figures]
        peak = statistics.median(p for _, p in figures)
        median = statistics.median(seconds)
        print("%-5s %-5s %7d %-9s %9.3f %9.3f %9.3f %9.3f %9d %7.0f" % (
            label, layout, count, name, median, min(seconds), max(seconds),
            median * 1000 / count, peak, peak * 1024 / count))

    # NETBALER's time over each other candidate's, within the repetition both ran in.
    print()
    print("%-5s %-5s %7s %-18s %7s %7s %7s  %s" % ("fs", "what", "packets", "ratio", "median",
                                                   "min", "max", "every repetition"))
    for (label, layout, count, name), figures in sorted(
            results.items(), key=lambda item: (item[0][0], item[0][1] == "hub", item[0][2])):
        ours = results.get((label, layout, count, "netbaler"))
        if name == "netbaler" or not ours:
            continue
        ratios = [a[0] / b[0] for a, b in zip(ours, figures)]
        print("%-5s %-5s %7d %-18s %7.2f %7.2f %7.2f  %s" % (
            label, layout, count, "netbaler/" + name, statistics.median(ratios), min(ratios),
            max(ratios), " ".join("%.2f" % r for r in ratios)))


if __name__ == "__main__":
    main()
