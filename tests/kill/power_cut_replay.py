#!/usr/bin/env python3
"""Power-cut replay: one run of the kill fixture is traced (every call that changed the file
system, with the bytes written), then replayed in a model of a disk that loses power. After
every traced call the disk as it would come back is laid out, one clean run of netbaler is
made on it, and every packet and flow-file line is accounted for against an uninterrupted
run, as the kill matrix does.

The model is what POSIX allows a file system after a power cut:
  - names (create, rename, link, unlink, mkdir, the name given to a file made unnamed)
    last at once, in the order they were made;
  - a file's data lasts only through fsync, fdatasync or syncfs: a file comes back with the
    bytes it held at its last sync, and a new file never synced comes back empty;
  - and, as a second tree at each cut where it differs: a flow file that held synced bytes
    and was written at its end since comes back with them and part of what followed (the
    first half of it), as a file system that writes a file's data back before its sync can
    leave a torn line. Every line of a flow file is then one the uninterrupted run or the
    fixture has, or no part of one.

    power_cut_replay.py NETBALER_BINARY TRACE_SHIM --pkpak P [--large-sample N] [--jobs N]

The small outbound is cut after every call; the large one at N calls spread over the run
(default 60, or NETBALER_POWERCUT_SAMPLE; 0 leaves it out). Both roads (ARC by pkpak, ZIP
by balezip) and both ways of running the archiver are traced: inside netbaler, and as a
program through COMSPEC.

Exit status: 0 no fault, 1 a fault, 77 skipped (faketime, setsid or the shim missing).
NETBALER_KEEP_TEMP=1 keeps the work tree.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailcheck as mc  # noqa: E402

RUN_TIME = "2026-12-23 10:30:45"  # a Wednesday, as in the kill matrix
CLEAN_TIME = "2026-12-23 10:50:00"
SHOW_FAILING = 6
FIXTURE_STAMP = 1766300000


class Node:
    """A file's data: what it holds now, and what it would hold after a power cut."""

    def __init__(self, data=b"", durable=b""):
        self.data = bytearray(data)
        self.durable = bytes(durable)


class Disk:
    """The model disk: names to inodes (lasting at once), inodes to data (lasting at a sync)."""

    def __init__(self, root):
        self.root = root
        self.names = {}  # absolute path -> inode number
        self.dirs = set()
        self.nodes = {}  # inode number -> Node

    def mine(self, path):
        return path == self.root or path.startswith(self.root + "/")

    def take_snapshot_of_tree(self):
        for top, dirs, files in os.walk(self.root):
            for name in dirs:
                self.dirs.add(os.path.join(top, name))
            for name in files:
                path = os.path.join(top, name)
                st = os.lstat(path)
                with open(path, "rb") as f:
                    data = f.read()
                self.names[path] = st.st_ino
                self.nodes[st.st_ino] = Node(data, data)

    def apply(self, event):
        kind = event[0]
        if kind == "open":
            path, inode, truncated = event[1], int(event[2]), event[3] == "1"
            if not self.mine(path):
                return
            if self.names.get(path) != inode:
                # A new file: its name lasts, its data not until it is synced.
                self.names[path] = inode
                self.nodes[inode] = Node()
            if truncated:
                self.nodes[inode].data = bytearray()
        elif kind == "unnamed":
            # Nothing to see until it is named; its data as any file's.
            self.nodes[int(event[1])] = Node()
        elif kind == "name":
            inode, target = int(event[1]), event[2]
            if self.mine(target) and inode in self.nodes:
                self.names[target] = inode
        elif kind == "write":
            node = self.nodes.get(int(event[1]))
            if node is not None:
                offset, data = int(event[2]), bytes.fromhex(event[3])
                if len(node.data) < offset:
                    node.data.extend(b"\0" * (offset - len(node.data)))
                node.data[offset:offset + len(data)] = data
        elif kind == "trunc":
            node = self.nodes.get(int(event[1]))
            if node is not None:
                length = int(event[2])
                del node.data[length:]
                node.data.extend(b"\0" * (length - len(node.data)))
        elif kind == "fsync":
            node = self.nodes.get(int(event[1]))
            if node is not None:
                node.durable = bytes(node.data)
        elif kind == "syncfs":
            for node in self.nodes.values():
                node.durable = bytes(node.data)
        elif kind in ("rename", "xchg", "link"):
            source, target = event[1], event[2]
            if source in self.names:
                inode = self.names[source]
                if kind == "xchg" and target in self.names:
                    self.names[source] = self.names[target]
                elif kind != "link":
                    del self.names[source]
                if self.mine(target):
                    self.names[target] = inode
            elif source in self.dirs:
                for table in (self.names,):
                    for path in [p for p in table if p.startswith(source + "/")]:
                        table[target + path[len(source):]] = table.pop(path)
                self.dirs = {target + d[len(source):] if d == source or d.startswith(source + "/")
                             else d for d in self.dirs}
        elif kind == "unlink":
            self.names.pop(event[1], None)
        elif kind == "mkdir":
            if self.mine(event[1]):
                self.dirs.add(event[1])
        elif kind == "rmdir":
            self.dirs.discard(event[1])

    def after_power_cut(self, torn=False):
        """The tree as it comes back: relative path -> (bytes, inode in the traced run), and
        the directories. With `torn`, a flow file with synced bytes and more written after
        them comes back with the first half of the more as well; None when no file would."""
        cut = len(self.root) + 1
        files = {}
        any_torn = False
        for path, inode in self.names.items():
            if not self.mine(path) or inode not in self.nodes:
                continue
            node = self.nodes[inode]
            data = node.durable
            if (torn and mc.FLOW_NAME.match(os.path.basename(path)) and node.durable
                    and len(node.data) > len(node.durable)
                    and bytes(node.data[:len(node.durable)]) == node.durable):
                more = len(node.data) - len(node.durable)
                data = bytes(node.data[:len(node.durable) + max(1, more // 2)])
                any_torn = True
            files[path[cut:]] = (data, inode)
        if torn and not any_torn:
            return None
        return files, sorted(d[cut:] for d in self.dirs if d != self.root)


# The processes of the traced run are long gone, but on a busy machine their numbers come
# round again, and a flag or a temporary naming one would then pass for a live process's:
# in the laid-out tree they name a number no process can have (Linux's pids stay below 2^22).
GONE_PID = b"4194999"
FLAG_TEXT = re.compile(rb"^[0-9]+( netbaler( [0-9]+)?\n)$")
TEMPORARY_NAME = re.compile(r"^(.*\.)[0-9]+((-[0-9]+)?\.tmp)$")


def without_live_pids(relative, data):
    """A file of the cut tree as the clean run finds it: the traced run's process numbers in
    a flag of ours or in a temporary's name replaced by GONE_PID."""
    name = os.path.basename(relative)
    if name.upper().endswith(".BSY") or name.upper() == "NETBALER.FLG":
        data = FLAG_TEXT.sub(rb"" + GONE_PID + rb"\1", data)
    match = TEMPORARY_NAME.match(name)
    if match:
        relative = os.path.join(os.path.dirname(relative),
                                match.group(1) + GONE_PID.decode() + match.group(2))
    return relative, data


def renumbered_journal(path, inodes):
    """The journal names files by their inode as well: a number of the traced run becomes
    the number the same file has in the laid-out tree."""
    with open(path, "rb") as f:
        text = f.read()
    def renumbered(match):
        number = int(match.group(0))
        return str(inodes[number]).encode() if number in inodes else match.group(0)

    text = re.sub(rb"(?<![0-9])[1-9][0-9]{3,}(?![0-9])", renumbered, text)
    with open(path, "wb") as f:
        f.write(text)


def read_trace(path):
    events = []
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").split("\n"):
            if line:
                events.append(line.split("\t"))
    return events


def event_text(event, root):
    fields = [field.replace(root + "/", "") for field in event]
    if fields[0] == "write":
        fields[3] = f"{len(fields[3]) // 2} bytes"
    return " ".join(fields)


class TracingRunner(mc.Runner):
    """The kill matrix's runner with the tracer preloaded in the kill shim's place; while
    `trace` names a file, the run's calls are written to it."""

    trace = None

    def environment(self, when, kill):
        env = super().environment(when, kill)
        if self.trace is not None:
            env["NETBALER_TRACE_LOG"] = self.trace
        return env


class Replay:
    """One traced run of a fixture on one road, its golden outcome, and its cut points."""

    def __init__(self, name, fixture, runner, root):
        self.name = name
        self.fixture = fixture
        self.runner = runner
        self.root = os.path.join(root, name)
        os.makedirs(self.root)
        # Every work tree's path has the length of the traced one: the bytes written name it.
        self.traced = os.path.realpath(os.path.join(self.root, "t0000000"))
        fixture.materialize(self.traced)
        disk = Disk(self.traced)
        disk.take_snapshot_of_tree()
        log = os.path.join(self.root, "trace.log")
        runner.trace = log
        try:
            self.traced_run = runner.run(self.traced, RUN_TIME)
        finally:
            runner.trace = None
        self.events = read_trace(log)
        self.disk = disk
        runner.run(self.traced, CLEAN_TIME)
        self.golden = mc.State(self.traced, fixture)
        self.entries = mc.fixture_entries(fixture)
        self.expected = mc.expected_places(self.golden)
        self.golden_faults = mc.account(self.golden, fixture, self.expected, self.entries)
        self.golden_faults["failed"] += [" / ".join(r) for r in mc.error_records(self.traced)]
        for ident in fixture.packets:
            if ident not in self.expected:
                self.golden_faults["stranded"].append(
                    f"{ident}: {self.golden.where(ident)} after the golden run")

    def points(self, sample):
        ks = list(range(1, len(self.events) + 1))
        if sample is not None and sample < len(ks):
            step = len(ks) / sample
            rng = random.Random(11)
            ks = sorted({ks[min(len(ks) - 1, int(i * step + rng.random() * step))]
                         for i in range(sample)})
        return ks

    def trees(self, ks):
        """(k, tree after a cut right after the k-th call, torn or not), in order of k."""
        wanted = set(ks)
        for k, event in enumerate(self.events, start=1):
            self.disk.apply(event)
            if k in wanted:
                yield k, self.disk.after_power_cut(), False
                torn = self.disk.after_power_cut(torn=True)
                if torn is not None:
                    yield k, torn, True

    def account(self, state, work, records_before):
        faults = mc.account(state, self.fixture, self.expected, self.entries, self.golden)
        whole = {line for lines in self.golden.flows.values() for line in lines}
        whole |= {line for lines in self.entries.values() for line in lines}
        # A torn line may stop inside the traced run's path, which no laid-out tree renames.
        spelt = whole | {line.replace("@@", self.traced) for line in whole}
        for flow_name, lines in state.flows.items():
            for line in lines:
                if line not in whole and ("\0" in line or any(w.startswith(line) for w in spelt)):
                    faults["corrupt"].append(f"{flow_name}: a torn line {line!r}")
        golden_names = {n.upper() for n in self.golden.names}
        for name in state.names:
            path = os.path.join(state.outbound, name)
            upper = name.upper()
            if upper.startswith("NETBALER.") and upper not in golden_names:
                faults["leftover"].append(f"{name} of ours")
            elif upper.endswith(".BSY") and os.path.isfile(path):
                with open(path, "rb") as f:
                    if re.fullmatch(rb"\d+ netbaler( \d+)?\n", f.read()):
                        faults["leftover"].append(f"busy flag {name} of ours")
        records = mc.error_records(work)[records_before:]
        if records:
            faults["failed"].append("clean run: " + " / ".join(records[-1]))
        return faults

    def try_point(self, k, tree, torn):
        files, dirs = tree
        # As long as the traced tree's path ("t0000000"): the bytes written name it.
        work = os.path.join(self.root, f"{'q' if torn else 'p'}{k:07d}")
        os.makedirs(work)
        traced = self.traced.encode()
        here = os.path.realpath(work).encode()
        for relative in dirs:
            os.makedirs(os.path.join(work, relative), exist_ok=True)
        inodes = {}
        for relative, (data, inode) in files.items():
            relative, data = without_live_pids(relative, data)
            path = os.path.join(work, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data.replace(traced, here))
            os.utime(path, (FIXTURE_STAMP, FIXTURE_STAMP))
            inodes[inode] = os.lstat(path).st_ino
        journal = os.path.join(work, mc.OUTBOUND, "NETBALER.JNL")
        if os.path.exists(journal):
            renumbered_journal(journal, inodes)
        records_before = len(mc.error_records(work))
        self.runner.run(work, CLEAN_TIME)
        state = mc.State(work, self.fixture)
        faults = self.account(state, work, records_before)
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(work, ignore_errors=True)
        return k, torn, {c: items for c, items in faults.items() if items}


def report(replay, results, started):
    print(f"== {replay.name}: {len(replay.fixture.packets)} packets, "
          f"{len(replay.events)} traced calls")
    kinds = collections.Counter(event[0] for event in replay.events)
    print("   calls: " + ", ".join(f"{kind} {n}" for kind, n in kinds.most_common()))
    counts = collections.Counter()
    for _k, _torn, faults in results:
        counts["ok" if not faults else "faulty"] += 1
        for category in faults:
            counts[category] += 1
    shown = [f"ok {counts['ok']}"] + [f"{c} {counts[c]}" for c in mc.FAULTS if counts[c]]
    torn = sum(1 for _k, is_torn, _faults in results if is_torn)
    print(f"   points tried {len(results)} ({torn} with a torn flow line): " + ", ".join(shown))
    causes = collections.Counter()
    for _k, _torn, faults in results:
        leftovers = faults.get("leftover", [])
        if any(item.lower().endswith(".bsy") or "busy flag" in item for item in leftovers):
            causes["a busy flag left"] += 1
        if any(item.endswith((".tmp", "$")) for item in leftovers):
            causes["a temporary left"] += 1
        if any(item.split(": ", 1)[-1][:1] in "^~" for item in faults.get("entry-lost", [])):
            causes["a file line (^ or ~) lost"] += 1
    if causes:
        print("   points where: " + ", ".join(f"{c} {n}" for c, n in causes.most_common()))
    failing = [result for result in results if result[2]]
    for k, is_torn, faults in failing[:SHOW_FAILING]:
        print(f"   cut after call {k}{' (torn)' if is_torn else ''}: "
              f"{event_text(replay.events[k - 1], replay.traced)}")
        for category in mc.FAULTS:
            for item in faults.get(category, [])[:3]:
                print(f"      {category}: {item}")
            if len(faults.get(category, [])) > 3:
                print(f"      {category}: ... {len(faults[category]) - 3} more")
    if len(failing) > SHOW_FAILING:
        first = {}
        for k, _torn, faults in failing:
            for category in faults:
                first.setdefault(category, k)
        print(f"   ... {len(failing) - SHOW_FAILING} more failing points; first per category:")
        for category in mc.FAULTS:
            if category in first:
                k = first[category]
                print(f"      {category}: after call {k}: "
                      f"{event_text(replay.events[k - 1], replay.traced)}")
    print(f"   time {time.monotonic() - started:.1f} s")
    return len(failing)


def run_road(options, netbaler, pkpak, runner, archiver):
    root = tempfile.mkdtemp(prefix="netbaler-powercut-")
    runner.comspec = None
    if archiver == "program":
        runner.comspec = os.path.join(root, "comspec.sh")
        # The tracer reaches only a dynamically linked program: pkpak's build for it, or
        # balezip, which is linked dynamically anyway.
        started = os.path.abspath(options.pkpak) if runner.archiver == "P" else pkpak
        with open(runner.comspec, "w") as f:
            f.write("#!/bin/sh\n[ \"$1\" = /C ] && shift\nset -- $1\nshift\n"
                    f"exec {started} \"$@\"\n")
        os.chmod(runner.comspec, 0o755)
    faults = 0
    try:
        outbounds = [("small", mc.realistic_outbound(pkpak, os.path.join(root, "s1")), None)]
        if options.large_sample > 0 and not options.only_k:
            outbounds.append(("large", mc.realistic_outbound(
                pkpak, os.path.join(root, "s2"), all_count=60, others_count=79, seed=2),
                options.large_sample))
        for name, fixture, sample in outbounds:
            started = time.monotonic()
            replay = Replay(name, fixture, runner, root)
            if not replay.events or not replay.traced_run.completed():
                err = replay.traced_run.err.decode("latin-1", "replace").rstrip()
                print(f"== {name}: harness error: the traced run "
                      + ("wrote no trace" if not replay.events else "did not complete")
                      + f" (exit status {replay.traced_run.returncode}): {err}")
                faults += 1
                continue
            if any(replay.golden_faults.values()):
                faults += 1
                print(f"== {name}: the uninterrupted run itself: "
                      f"{mc.summary(replay.golden_faults)}")
            ks = replay.points(sample)
            if options.only_k:
                ks = [k for k in ks if k in options.only_k]
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                futures = [pool.submit(replay.try_point, k, tree, torn)
                           for k, tree, torn in replay.trees(ks)]
                results = [future.result() for future in futures]
            faults += report(replay, results, started)
    finally:
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"kept {root}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("netbaler")
    parser.add_argument("shim")
    parser.add_argument("--pkpak", required=True,
                        help="a dynamically linked pkpak for the COMSPEC road: the tracer "
                        "cannot reach into a static one")
    parser.add_argument("--large-sample", type=int,
                        default=int(os.environ.get("NETBALER_POWERCUT_SAMPLE", "60")))
    parser.add_argument("--jobs", type=int, default=min(8, len(os.sched_getaffinity(0))))
    parser.add_argument("--only-k", type=int, action="append",
                        help="cut the small run only after this call (kept with NETBALER_KEEP_TEMP)")
    parser.add_argument("--road", choices=("inside", "program"), action="append",
                        help="only this way of running the archiver (default both)")
    parser.add_argument("--format", choices=("P", "Z"), action="append",
                        help="only this archiver code: P for ARC, Z for ZIP (default both)")
    options = parser.parse_args()

    netbaler = os.path.abspath(options.netbaler)
    pkpak = os.path.join(os.path.dirname(netbaler), "pkpak")
    runner = TracingRunner(netbaler, os.path.abspath(options.shim))
    missing = runner.missing() + [f"{tool} beside netbaler" for tool in ("pkpak", "balezip")
                                  if not os.path.exists(os.path.join(os.path.dirname(netbaler),
                                                                     tool))]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return mc.SKIP
    if not os.path.exists(options.pkpak):
        print(f"harness error: no pkpak {options.pkpak} for the COMSPEC road")
        return 1
    faults = 0
    # The archives of each road: ARC by pkpak (-U:P), ZIP by balezip (-U:Z); the fixtures'
    # old archives are made by the same archiver.
    for code, tool in (("P", pkpak), ("Z", os.path.join(os.path.dirname(netbaler), "balezip"))):
        if options.format and code not in options.format:
            continue
        runner.archiver = code
        for archiver in options.road or ("inside", "program"):
            print(f"=== the bundled {os.path.basename(tool)} run "
                  + ("inside netbaler" if archiver == "inside" else "as a program through COMSPEC"))
            faults += run_road(options, netbaler, tool, runner, archiver)
    print("power-cut replay: " + ("FAILED" if faults else "passed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
