#!/usr/bin/env python3
"""Kill matrix: netbaler and the pkpak it starts are killed with SIGKILL at the k-th call that
changes a file or starts a program, then one clean run follows, then every packet and every
flow-file line is accounted for against an uninterrupted (golden) run of the same outbound.

    kill_matrix.py NETBALER_BINARY KILL_SHIM [--large-sample N] [--jobs N] [--only-k K]

The small outbound (29 packets and five members of old archives, every verb) is killed at
every k; a call made by pkpak is killed twice, once with the whole process group (a crash)
and once alone (netbaler's error trap then runs). The large outbound (150 packets) is killed
at N points spread over the run (default 40, or NETBALER_KILL_SAMPLE; 0 leaves it out).
The killed run's clock stands at 10:30:45, the clean run's twenty minutes later the same
day, so the two never give the same packet names. A kill is a crash, not a power cut: what
was written stays written.

Exit status: 0 no fault, 1 a fault, 77 skipped (faketime, setsid or the shim's library missing).
NETBALER_KEEP_TEMP=1 keeps the work tree.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailcheck as mc  # noqa: E402

RUN_TIME = "2026-12-23 10:30:45"  # a Wednesday: archives of the day end in .WE<digit>
CLEAN_TIME = "2026-12-23 10:50:00"
SHOW_FAILING = 8


class Outbound:
    """One fixture with its golden run and its counted calls."""

    def __init__(self, name, fixture, runner, root, nomarch):
        self.name = name
        self.nomarch = nomarch
        self.fixture = fixture
        self.runner = runner
        self.root = os.path.join(root, name)
        os.makedirs(self.root)
        golden_dir = os.path.join(self.root, "golden")
        fixture.materialize(golden_dir)
        self.entries = mc.fixture_entries(fixture)
        log = os.path.join(self.root, "calls.log")
        runner.run(golden_dir, RUN_TIME, mc.kill_env(self.root, 0, "all", log))
        self.calls = mc.read_call_log(log)
        # The golden outbound ends with the clean run too, so both sides had the same runs.
        runner.run(golden_dir, CLEAN_TIME)
        self.golden = mc.State(golden_dir, fixture)
        self.expected = mc.expected_places(self.golden)
        self.golden_faults = mc.account(self.golden, fixture, self.expected, self.entries)
        self.golden_faults.update(
            {"failed": [" / ".join(r) for r in mc.error_records(golden_dir)]})
        for ident in fixture.packets:
            if ident not in self.expected:
                self.golden_faults["stranded"].append(
                    f"{ident}: {self.golden.where(ident)} after the golden run")

    def points(self, sample=None, seed=7):
        """(k, mode) pairs: every k (or a spread sample), pkpak's calls in both modes."""
        ks = sorted(self.calls)
        if sample is not None and sample < len(ks):
            step = len(ks) / sample
            rng = random.Random(seed)
            ks = sorted({ks[min(len(ks) - 1, int(i * step + rng.random() * step))]
                         for i in range(sample)})
        points = [(k, "all") for k in ks]
        points += [(k, "self") for k in ks if self.calls[k][1] != "netbaler"]
        return points

    @staticmethod
    def call_text(call, work):
        _pid, program, name, path = call
        return f"{program} {name} {path.replace(os.path.abspath(work) + '/', '')}"

    def try_point(self, k, mode):
        work = os.path.join(self.root, f"k{k}-{mode}")
        self.fixture.materialize(work)
        log = os.path.join(work, "calls.log")
        self.runner.run(work, RUN_TIME, mc.kill_env(work, k, mode, log))
        calls = mc.read_call_log(log)
        killed_call = self.call_text(calls[k], work) if k in calls else "?"
        killed = k in calls  # the shim logs the call it dies at
        records_before = len(mc.error_records(work))
        self.runner.run(work, CLEAN_TIME)
        state = mc.State(work, self.fixture)
        faults = mc.account(state, self.fixture, self.expected, self.entries, self.golden)
        if self.nomarch and k % 25 == 1:
            faults["corrupt"] += mc.nomarch_check(self.nomarch, state, self.fixture)
        # The killed run's own trap may leave a record (mode self); the clean run must not.
        clean_records = mc.error_records(work)[records_before:]
        if clean_records:
            faults["failed"].append("clean run: " + " / ".join(clean_records[-1]))
        if not killed:
            faults["failed"].append(f"not killed: the run made only {len(calls)} calls")
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(work, ignore_errors=True)
        return k, mode, {c: items for c, items in faults.items() if items}, killed_call


def report(outbound, results, started):
    modes = collections.Counter(mode for _k, mode, _f, _c in results)
    print(f"== {outbound.name}: {len(outbound.fixture.packets)} packets, "
          f"{len(outbound.calls)} counted calls in the uninterrupted run")
    kinds = collections.defaultdict(collections.Counter)
    for _pid, program, call, _path in outbound.calls.values():
        kinds[program][call] += 1
    for program, calls in sorted(kinds.items()):
        print(f"   calls of {program}: " + ", ".join(f"{call} {n}"
                                                   for call, n in calls.most_common()))
    print("   points tried: " + ", ".join(f"{mode} {n}" for mode, n in sorted(modes.items())))
    by_mode = collections.defaultdict(collections.Counter)
    packets = collections.Counter()
    for _k, mode, faults, _call in results:
        by_mode[mode]["ok" if not faults else "faulty"] += 1
        for category, items in faults.items():
            by_mode[mode][category] += 1
            packets[category] += len(items)
    for mode in sorted(by_mode):
        counts = by_mode[mode]
        shown = [f"ok {counts['ok']}"] + [f"{c} {counts[c]}" for c in mc.FAULTS if counts[c]]
        print(f"   {mode}: points " + ", ".join(shown))
    if packets:
        print("   items over all points: " + ", ".join(f"{c} {packets[c]}" for c in mc.FAULTS
                                                    if packets[c]))
    failing = [result for result in results if result[2]]
    for k, mode, faults, call in failing[:SHOW_FAILING]:
        print(f"   killed ({mode}) at call {k}: {call}")
        for category in mc.FAULTS:
            for item in faults.get(category, [])[:3]:
                print(f"      {category}: {item}")
            if len(faults.get(category, [])) > 3:
                print(f"      {category}: ... {len(faults[category]) - 3} more")
    if len(failing) > SHOW_FAILING:
        print(f"   ... {len(failing) - SHOW_FAILING} more failing points; first k per category:")
        first = {}
        for k, mode, faults, call in failing:
            for category in faults:
                first.setdefault(category, (k, mode, call))
        for category in mc.FAULTS:
            if category in first:
                k, mode, call = first[category]
                print(f"      {category}: k={k} ({mode}) {call}")
    print(f"   time {time.monotonic() - started:.1f} s")
    return len(failing)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("netbaler")
    parser.add_argument("shim")
    parser.add_argument("--large-sample", type=int,
                        default=int(os.environ.get("NETBALER_KILL_SAMPLE", "40")))
    parser.add_argument("--jobs", type=int, default=min(8, len(os.sched_getaffinity(0))))
    parser.add_argument("--only-k", type=int, help="try one kill point of the small run")
    parser.add_argument("--pkpak", help="a dynamically linked pkpak for the COMSPEC runs: "
                        "the shim cannot reach into a static one")
    options = parser.parse_args()

    netbaler = os.path.abspath(options.netbaler)
    pkpak = os.path.join(os.path.dirname(netbaler), "pkpak")
    runner = mc.Runner(netbaler, os.path.abspath(options.shim))
    faults = 0
    for archiver in ("inside", "program"):
        print(f"=== the bundled archiver run {'inside netbaler' if archiver == 'inside' else 'as a program through COMSPEC'}")
        result = run_matrix(options, netbaler, pkpak, runner, archiver)
        if result == mc.SKIP:
            return result
        faults += result
    print("kill matrix: " + ("FAILED" if faults else "passed"))
    return 1 if faults else 0


def run_matrix(options, netbaler, pkpak, runner, archiver):
    """The matrix over one way of running the archiver; the number of faults found."""
    missing = [what for what, there in [("faketime", runner.faketime),
                                        ("setsid", runner.setsid),
                                        ("the kill shim", os.path.exists(runner.shim)),
                                        ("pkpak beside netbaler", os.path.exists(pkpak))]
               if not there]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return mc.SKIP
    nomarch = shutil.which("nomarch")

    root = tempfile.mkdtemp(prefix="netbaler-kill-")
    runner.comspec = None
    if archiver == "program":
        runner.comspec = os.path.join(root, "comspec.sh")
        started = os.path.abspath(options.pkpak) if options.pkpak else pkpak
        with open(runner.comspec, "w") as f:
            f.write("#!/bin/sh\n[ \"$1\" = /C ] && shift\nset -- $1\nshift\n"
                    f"exec {started} \"$@\"\n")
        os.chmod(runner.comspec, 0o755)
    faults = 0
    try:
        outbounds = [("small", mc.realistic_outbound(pkpak, os.path.join(root, "s1")), None)]
        if options.large_sample > 0 and options.only_k is None:
            outbounds.append(("large", mc.realistic_outbound(
                pkpak, os.path.join(root, "s2"), all_count=60, others_count=79, seed=2),
                options.large_sample))
        for name, fixture, sample in outbounds:
            started = time.monotonic()
            outbound = Outbound(name, fixture, runner, root, nomarch)
            if any(outbound.golden_faults.values()):
                faults += 1
                print(f"== {name}: the uninterrupted run itself: "
                      f"{mc.summary(outbound.golden_faults)}")
                for category, items in outbound.golden_faults.items():
                    for item in items[:5]:
                        print(f"      {category}: {item}")
            if nomarch:
                for problem in mc.nomarch_check(nomarch, outbound.golden, fixture):
                    faults += 1
                    print(f"== {name}: nomarch: {problem}")
            points = outbound.points(sample)
            if options.only_k is not None:
                points = [p for p in points if p[0] == options.only_k]
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                results = list(pool.map(lambda p: outbound.try_point(*p), points))
            faults += report(outbound, results, started)
    finally:
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"kept {root}")
    return faults


if __name__ == "__main__":
    sys.exit(main())
