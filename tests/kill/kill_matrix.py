#!/usr/bin/env python3
"""Kill matrix: netbaler and the pkpak (or, on the ZIP road, balezip) it starts are killed
with SIGKILL at the k-th call that changes a file or starts a program, then one clean run
follows, then every packet and every flow-file line is accounted for against an
uninterrupted (golden) run of the same outbound. Each road (ARC by pkpak, ZIP by balezip)
runs its archiver inside netbaler and as a program through COMSPEC.

    kill_matrix.py NETBALER_BINARY KILL_SHIM [--large-sample N] [--jobs N] [--only-k K]

The small outbound (29 packets and five members of old archives, every verb) is killed at
every k; a call made by pkpak is killed twice, once with the whole process group (a crash)
and once alone (netbaler's error trap then runs). The large outbound (150 packets) is killed
at N points spread over the run (default 40, or NETBALER_KILL_SAMPLE; 0 leaves it out).
The killed run's clock stands at 10:30:45, the clean run's twenty minutes later the same
day, so the two never give the same packet names. A kill is a crash, not a power cut: what
was written stays written.

Every run has libfaketime and the kill shim preloaded (the shim counts when it does not kill).
A run that could not run (a start-up message of the loader or the clock library, not one
counted call) is a harness error: the matrix stops and fails with that run's standard error,
counting no mail. The uninterrupted run must complete and bundle every packet but the one
behind another program's busy flag, and every packet it bundled must be bundled after each
kill and clean run; a matrix that tries no kill point fails.

Exit status: 0 no fault, 1 a fault, 2 a harness error, 77 skipped (libfaketime or the shim's
library missing). NETBALER_TEST_BINARY runs another program in netbaler's place.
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
        first = runner.run(golden_dir, RUN_TIME).check_started(f"{name}: the uninterrupted run")
        self.calls = first.calls
        # The golden outbound ends with the clean run too, so both sides had the same runs.
        second = runner.run(golden_dir, CLEAN_TIME).check_started(
            f"{name}: the clean run after the uninterrupted one")
        self.golden = mc.State(golden_dir, fixture)
        self.expected = mc.expected_places(self.golden)
        self.golden_faults = mc.reference_faults([first, second], golden_dir, self.golden,
                                                 fixture, self.expected, self.entries)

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
        killed_run = self.runner.run(work, RUN_TIME, k, mode).check_started(
            f"{self.name}: the run killed ({mode}) at call {k}")
        calls = killed_run.calls
        killed_call = self.call_text(calls[k], work) if k in calls else "?"
        killed = k in calls  # the shim logs the call it dies at
        records_before = len(mc.error_records(work))
        self.runner.run(work, CLEAN_TIME).check_started(
            f"{self.name}: the clean run after the kill ({mode}) at call {k}")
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
    runner = mc.Runner(netbaler, os.path.abspath(options.shim))
    # The roads: ARC archives by pkpak (-U:P), ZIP archives by balezip (-U:Z). The fixtures'
    # old archives are made by the road's archiver of the build, whatever is run.
    roads = [(code, os.path.join(os.path.dirname(netbaler), tool))
             for code, tool in (("P", "pkpak"), ("Z", "balezip"))]
    missing = runner.missing() + [f"no {os.path.basename(tool)} beside {netbaler}"
                                  for _code, tool in roads if not os.path.exists(tool)]
    if missing:
        print("skipped: " + "; ".join(missing))
        return mc.SKIP
    faults = 0
    try:
        for code, tool in roads:
            runner.archiver = code
            for archiver in ("inside", "program"):
                place = "inside netbaler" if archiver == "inside" else "as a program through COMSPEC"
                print(f"=== the bundled {os.path.basename(tool)} run {place}")
                faults += run_matrix(options, tool, runner, archiver)
    except mc.HarnessError as error:
        print(error.report())
        print("kill matrix: FAILED, the harness could not run "
              f"{runner.netbaler}: no mail was counted")
        return 2
    print("kill matrix: " + ("FAILED" if faults else "passed"))
    return 1 if faults else 0


def run_matrix(options, pkpak, runner, archiver):
    """The matrix over one way of running the archiver; the number of faults found."""
    nomarch = shutil.which("nomarch") if runner.archiver == "P" else None

    root = tempfile.mkdtemp(prefix="netbaler-kill-")
    runner.comspec = None
    if archiver == "program":
        runner.comspec = os.path.join(root, "comspec.sh")
        # The shim reaches only a dynamically linked program: pkpak's build for it, or
        # balezip, which is linked dynamically anyway.
        started = (os.path.abspath(options.pkpak) if options.pkpak and runner.archiver == "P"
                   else pkpak)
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
                # A kill point is judged against the reference: without one it means nothing.
                continue
            if nomarch:
                for problem in mc.nomarch_check(nomarch, outbound.golden, fixture):
                    faults += 1
                    print(f"== {name}: nomarch: {problem}")
            points = outbound.points(sample)
            if options.only_k is not None:
                points = [p for p in points if p[0] == options.only_k]
            if not points:
                faults += 1
                print(f"== {name}: FAILED: no kill point to try")
                continue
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
