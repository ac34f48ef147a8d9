#!/usr/bin/env python3
"""Runs that meet on one outbound: two started at once, and runs one after the other into the
same day's archive. Every packet is accounted for by its bytes afterwards.

    overlap_test.py NETBALER_BINARY KILL_SHIM [--rounds N] [--packets N]
                    [--only concurrent|serial]

concurrent: two runs started together on one outbound (each from its own directory, so each
    has its own BALERERR.LOG), N rounds (default 20), then one clean run: no packet lost,
    doubled, stranded or misdelivered against a single run of the same outbound, which must
    complete and bundle every packet. A run that leaves a record in its BALERERR.LOG (could
    not have the outbound) must have changed nothing: the shim counts its calls to prove it.
serial: ROUTE 250/2 OTHERS over N packets (default 300), the outbound refilled with new
    packets of the same nodes, a second run one second later, one minute later, or one
    hour earlier (the clock set back): every packet's bytes are in the hub's archive once.

Every run has libfaketime and the kill shim (counting only) preloaded. A run that could not
run (a start-up message of the loader or the clock library, not one counted call) is a
harness error: the test stops and fails with that run's standard error, counting no mail.

Exit status: 0 no fault, 1 a fault, 2 a harness error, 77 skipped (libfaketime or the shim
missing). NETBALER_TEST_BINARY runs another program in netbaler's place.
"""

import argparse
import collections
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailcheck as mc  # noqa: E402

RUN_TIME = "2026-12-23 10:30:45"
CLEAN_TIME = "2026-12-23 10:50:00"


def many_nodes_outbound(seed):
    rng = random.Random(seed)
    fx = mc.Fixture()
    fx.files["NETBALER.CTL"] = (b"SCHED A\r\nZONE 1\r\nDSEND 253/3 253/4\r\nSEND 250/ALL\r\n"
                                b"HOLD 251/ALL\r\nROUTE 252/1 OTHERS\r\n")
    nodes = ([(250, n) for n in range(1, 21)] + [(251, n) for n in range(1, 11)]
             + [(252, n) for n in range(1, 11)] + [(253, n) for n in range(1, 9)])
    for net, node in nodes:
        ident = f"{net}/{node}"
        name = mc.node_hex(net, node) + ".OUT"
        fx.add_packet(ident, name.lower() if node % 7 == 3 else name,
                      mc.packet_bytes(rng, net, node, ident, rng.randint(200, 1200)))
    return fx


def concurrent_round(runner, fx, golden, entries, work, stagger):
    """Two runs at once (the second `stagger` seconds after the first), then a clean one;
    the faults of the round and the runs that refused the outbound."""
    fx.materialize(work)
    outbound = os.path.join(os.path.abspath(work), mc.OUTBOUND)
    sides = []
    for side in ("A", "B"):
        cwd = os.path.join(work, side)
        os.makedirs(cwd)
        shutil.copy(os.path.join(work, "NETBALER.CTL"), cwd)
        sides.append(cwd)
    # A relative -P: keeps the archiver's command line within its 124 characters.
    handles = []
    for cwd in sides:
        handles.append(runner.start(cwd, "@" + RUN_TIME, outbound="..\\" + mc.OUTBOUND))
        time.sleep(stagger)
    runs = [runner.finish(handle) for handle in handles]
    faults = collections.defaultdict(list)
    refused = []
    for cwd, run in zip(sides, runs):
        side = os.path.basename(cwd)
        run.check_started(f"run {side} of two at once")
        records = mc.error_records(cwd)
        if not records:
            if not run.completed():
                faults["failed"].append(f"run {side} neither completed nor left a record")
            continue
        refused.append(side)
        paths = {os.path.normpath(os.path.join(os.path.abspath(cwd), path))
                 for _pid, _prog, _call, path in run.calls.values()}
        touched = sorted(path for path in paths if path.startswith(outbound + "/")
                         and not os.path.basename(path).upper().startswith("NETBALER."))
        if touched:
            faults["failed"].append(
                f"run {side} left the record '{' / '.join(records[0])}' but changed "
                f"{len(touched)} files: {', '.join(os.path.basename(t) for t in touched[:4])}")
    if len(refused) == 2:
        faults["failed"].append("both runs failed")
    records_before = len(mc.error_records(os.path.join(work, "A")))
    runner.run(os.path.join(work, "A"), CLEAN_TIME,
               outbound="..\\" + mc.OUTBOUND).check_started("the clean run after two at once")
    records = mc.error_records(os.path.join(work, "A"))
    if len(records) > records_before:
        faults["failed"].append("clean run: " + " / ".join(records[-1]))
    state = mc.State(work, fx)
    found = mc.account(state, fx, mc.expected_places(golden), entries, golden)
    for category, items in found.items():
        faults[category] += items
    return {c: items for c, items in faults.items() if items}, refused


def run_concurrent(runner, root, rounds):
    fx = many_nodes_outbound(3)
    golden_dir = os.path.join(root, "golden")
    fx.materialize(golden_dir)
    entries = mc.fixture_entries(fx)
    reference = [runner.run(golden_dir, RUN_TIME).check_started("the single reference run"),
                 runner.run(golden_dir, CLEAN_TIME).check_started(
                     "the clean run after the reference run")]
    golden = mc.State(golden_dir, fx)
    expected = mc.expected_places(golden)
    golden_faults = mc.reference_faults(reference, golden_dir, golden, fx, expected, entries)
    if any(golden_faults.values()):
        print("== concurrent: a single run of the outbound itself: " + mc.summary(golden_faults))
        for category in mc.FAULTS:
            for item in golden_faults.get(category, [])[:3]:
                print(f"      {category}: {item}")
        return 1
    outcomes = collections.Counter()
    items = collections.Counter()
    refusals = 0
    shown = 0
    for index in range(rounds):
        work = os.path.join(root, f"round{index}")
        # Most rounds start both at once; some give the first a head start of a few ms.
        stagger = 0.0 if index % 4 else 0.002 * index
        faults, refused = concurrent_round(runner, fx, golden, entries, work, stagger)
        refusals += len(refused)
        outcomes["ok" if not faults else "faulty"] += 1
        for category, found in faults.items():
            outcomes[category] += 1
            items[category] += len(found)
        if faults and shown < 4:
            shown += 1
            print(f"   round {index}: " + mc.summary(faults))
            for category in mc.FAULTS:
                for item in faults.get(category, [])[:3]:
                    print(f"      {category}: {item}")
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(work, ignore_errors=True)
    print(f"== concurrent: {rounds} rounds of two runs at once over {len(fx.packets)} packets"
          f" ({refusals} runs left a record, their calls counted)")
    print("   rounds: " + ", ".join([f"ok {outcomes['ok']}"] + [
        f"{c} {outcomes[c]}" for c in mc.FAULTS if outcomes[c]]))
    if items:
        print("   packets/items over all rounds: " + ", ".join(
            f"{c} {items[c]}" for c in mc.FAULTS if items[c]))
    if rounds == 0:
        print("   FAILED: no round tried")
        return 1
    return outcomes["faulty"]


def hub_outbound(count, seed, generation=0):
    """ROUTE 250/2 OTHERS over `count` packets of many nodes; (fixture, {name: (id, bytes)})."""
    rng = random.Random(seed * 1000 + generation)
    packets = {}
    for i in range(count):
        net, node = 250 + i // 100, 3 + i % 100
        ident = f"{net}/{node} #{generation}"
        packets[mc.node_hex(net, node) + ".OUT"] = (
            ident, mc.packet_bytes(rng, net, node, ident, rng.randint(120, 600)))
    return packets


def run_serial(runner, root, count):
    # Each run names its packets from its clock on, one second per packet, so a run of 300
    # packets at 10:30:45 gives names up to 10:35:45, which the later runs meet again.
    scenarios = [("one second apart", [RUN_TIME, "2026-12-23 10:30:46"]),
                 ("one minute apart", [RUN_TIME, "2026-12-23 10:31:45"]),
                 ("clock set back one hour", [RUN_TIME, "2026-12-23 11:30:45",
                                              "2026-12-23 10:31:30"])]
    faulty = 0
    for title, times in scenarios:
        started = time.monotonic()
        work = os.path.join(root, title.replace(" ", "-"))
        fx = mc.Fixture()
        fx.files["NETBALER.CTL"] = b"SCHED A\r\nZONE 1\r\nROUTE 250/2 OTHERS\r\n"
        fx.materialize(work)
        faults = collections.defaultdict(list)
        for generation, when in enumerate(times):
            fx.refill(work, hub_outbound(count, 5, generation))
            runner.run(work, when).check_started(f"{title}: the run at {when}")
            for record in mc.error_records(work)[len(faults["failed"]):]:
                faults["failed"].append(f"run at {when}: " + " / ".join(record))
        state = mc.State(work, fx)
        expected = {ident: ("listed", frozenset({"00FA0002.HLO"})) for ident in fx.packets}
        for category, items in mc.account(state, fx, expected, {}).items():
            faults[category] += items
        archives = [name for name in state.names if mc.ARCHIVE_NAME.match(name)]
        members = sum(len(places) for places in state.places.values())
        faults = {c: items for c, items in faults.items() if items}
        print(f"== serial, {title}: {len(fx.packets)} packets in {len(times)} runs, "
              f"{members} found in {', '.join(archives) or 'no archive'}: "
              + (mc.summary(faults) or "ok") + f" ({time.monotonic() - started:.1f} s)")
        for category in mc.FAULTS:
            for item in faults.get(category, [])[:3]:
                print(f"      {category}: {item}")
        faulty += 1 if faults else 0
    return faulty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("netbaler")
    parser.add_argument("shim")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--packets", type=int, default=300)
    parser.add_argument("--only", choices=["concurrent", "serial"])
    parser.add_argument("--pkpak", help="unused here: the kill matrix's pkpak")
    options = parser.parse_args()
    runner = mc.Runner(os.path.abspath(options.netbaler), os.path.abspath(options.shim))
    missing = runner.missing()
    if missing:
        print("skipped: " + "; ".join(missing))
        return mc.SKIP
    root = tempfile.mkdtemp(prefix="netbaler-overlap-")
    faults = 0
    started = time.monotonic()
    try:
        if options.only in (None, "concurrent"):
            faults += run_concurrent(runner, os.path.join(root, "concurrent"), options.rounds)
        if options.only in (None, "serial"):
            faults += run_serial(runner, os.path.join(root, "serial"), options.packets)
    except mc.HarnessError as error:
        print(error.report())
        print(f"overlap: FAILED, the harness could not run {runner.netbaler}: "
              "no mail was counted")
        return 2
    finally:
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"kept {root}")
    print(f"overlap: {'FAILED' if faults else 'passed'} ({time.monotonic() - started:.1f} s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
