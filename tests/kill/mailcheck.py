"""What the kill matrix and the overlap tests share: an outbound to run on, the way netbaler
is started (frozen clock, kill shim) and what says it never ran, a reader of ARC headers, and the accounting
that says where every packet and every flow-file entry ended up.

A packet is known by its bytes. In an archive it is a member of the same original size and
CRC-16; as a file it is the file of the same bytes. An outbound is described by a `Fixture`:
the files of the work directory (outbound `OUTB`, control file, the files `^` lines name),
with `@@` standing for the absolute path of the work directory.
"""

import collections
import glob
import io
import itertools
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import zipfile

SKIP = 77
OUR_NODE = "1:250/7"
OUTBOUND = "OUTB"
ARGS = ["-S:A", "-P:" + OUTBOUND, "-A:" + OUR_NODE, "-C:NETBALER.CTL", "-U:P", "-L:"]

ARCHIVE_NAME = re.compile(r"^[0-9A-F]{8}\.(MO|TU|WE|TH|FR|SA|SU)[0-9]$", re.I)
FLOW_NAME = re.compile(r"^([0-9A-F]{8})\.(CLO|HLO|DLO)$", re.I)
PACKET_NAME = re.compile(r"^[0-9A-F]{8}\.OUT$", re.I)
PKT_NAME = re.compile(r"^[0-9A-F]{8}\.PKT$", re.I)

FAULTS = ("lost", "doubled", "stranded", "misdelivered", "corrupt", "entry-lost",
          "entry-doubled", "leftover", "failed")


# --- ARC ----------------------------------------------------------------------------------

_CRC_TABLE = []
for _i in range(256):
    _c = _i
    for _ in range(8):
        _c = (_c >> 1) ^ 0xA001 if _c & 1 else _c >> 1
    _CRC_TABLE.append(_c)


def crc16(data):
    crc = 0
    table = _CRC_TABLE
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


class ArcError(Exception):
    pass


def zip_members(data):
    """The members of a ZIP archive as arc_members gives them (the CRC-16 of the bytes each
    holds, so that a packet is known by the same sum on either road)."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return [(info.filename, info.compress_type, info.file_size,
                     crc16(archive.read(info))) for info in archive.infolist()]
    except (zipfile.BadZipFile, zipfile.LargeZipFile, EOFError, ValueError, OSError) as error:
        raise ArcError(f"not a whole ZIP archive: {error}")


def arc_members(data):
    """The members of an ARC (or, by its first bytes, ZIP) archive as (name, method,
    original size, CRC-16), in order. An empty file has none; anything that is not a whole
    archive raises ArcError."""
    if data[:2] == b"PK":
        return zip_members(data)
    members = []
    at = 0
    while at < len(data):
        if data[at] != 0x1A or at + 2 > len(data):
            raise ArcError(f"no header marker at offset {at}")
        method = data[at + 1]
        if method == 0:
            return members
        size = 29 if method > 1 else 25
        if at + size > len(data):
            raise ArcError(f"header cut off at offset {at}")
        name = data[at + 2:at + 15].split(b"\0")[0].decode("latin-1")
        stored, _date, _time, crc = struct.unpack_from("<IHHH", data, at + 15)
        original = struct.unpack_from("<I", data, at + 25)[0] if method > 1 else stored
        at += size + stored
        if at > len(data):
            raise ArcError(f"member {name} cut off")
        members.append((name, method, original, crc))
    if data:
        raise ArcError("no end marker")
    return members


# --- the outbound ---------------------------------------------------------------------------

class Fixture:
    """Files of a work directory (relative path -> bytes, `@@` for the directory itself) and
    the packets whose fate is followed (id -> bytes), including members of old archives."""

    def __init__(self):
        self.files = {}
        self.packets = {}
        self.verbatim = set()  # files written as they are, `@@` or not
        self.waiting = set()  # packets a run must leave waiting (behind another's busy flag)
        self.sums = set()  # (size, CRC-16) of every packet

    def follow(self, ident, data):
        """Records a packet under `ident`; its bytes are lengthened by one until no packet
        has the same size and CRC-16, as archive members are told apart by these."""
        while (len(data), crc16(data)) in self.sums:
            data = data[:-3] + b" " + data[-3:]
        self.sums.add((len(data), crc16(data)))
        self.packets[ident] = data
        return data

    def add_packet(self, ident, name, data):
        data = self.follow(ident, data)
        self.files[f"{OUTBOUND}/{name}"] = data
        self.verbatim.add(f"{OUTBOUND}/{name}")

    def materialize(self, work):
        os.makedirs(os.path.join(work, OUTBOUND), exist_ok=True)
        root = os.path.abspath(work).encode()
        for relative, data in self.files.items():
            path = os.path.join(work, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data if relative in self.verbatim else data.replace(b"@@", root))
            # The mail program wrote these long ago: members keep a stamp of their own.
            os.utime(path, (1766300000, 1766300000))

    def refill(self, work, packets):
        """Puts new .OUT files (name -> (ident, bytes)) into the outbound between runs."""
        for name, (ident, data) in packets.items():
            data = self.follow(ident, data)
            with open(os.path.join(work, OUTBOUND, name), "wb") as f:
                f.write(data)


def packet_bytes(rng, dest_net, dest_node, ident, size):
    """A type-2 packet from our node to dest_net/dest_node whose body is unique to `ident`."""
    header = struct.pack("<12H", 7, dest_node, 2026, 11, 23, 10, 0, 0, 0, 2, 250, dest_net)
    header += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 1, 1) + b"\0" * 20
    words = [b"mail", b"echo", b"node", b"hub", b"area", b"sysop", b"reply", b"bundle",
             b"net", b"zone", b"point", b"origin"]
    text = f"packet {ident} for {dest_net}/{dest_node}\r".encode()
    while len(text) < size:
        text += rng.choice(words) + (b"\r" if rng.random() < 0.1 else b" ")
        if rng.random() < 0.05:
            text += rng.randbytes(8).hex().encode()
    return header + text[:size] + b"\0\0\0"


def node_hex(net, node):
    return f"{net & 0xFFFF:04X}{node & 0xFFFF:04X}"


def make_archive(pkpak, work, members):
    """An archive made by the bundled pkpak (ARC), or balezip (ZIP) when `pkpak` names it,
    from `members` (name -> bytes)."""
    os.makedirs(work, exist_ok=True)
    archive = os.path.join(work, "OLD.ARC")
    for name, data in members.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (1766300000, 1766300000))
        options = ["-m"] if os.path.basename(pkpak) == "balezip" else ["-OCT", "-m"]
        result = subprocess.run([pkpak] + options + [archive, path], capture_output=True)
        if result.returncode != 0:
            raise RuntimeError(f"pkpak could not make the fixture: {result.stderr!r}")
    with open(archive, "rb") as f:
        data = f.read()
    shutil.rmtree(work)
    return data


def realistic_outbound(pkpak, scratch, all_count=8, others_count=10, seed=1):
    """Every verb, net/ALL, a ROUTE hub with routed nodes, ROUTE ... OTHERS, lower-case names,
    flow files with `^`, `~` and CR LF lines, old archives of the day holding members, a
    truncated archive and a busy flag of another program (pid 1, alive)."""
    rng = random.Random(seed)
    fx = Fixture()
    fx.files["NETBALER.CTL"] = (
        b"; Mail event A: every verb, a net, a hub and routed nodes, the rest to 250/30.\r\n"
        b"SCHED A\r\nZONE 1\r\nSEND 250/5 250/9\r\nDSEND 250/12\r\nHOLD 250/14 250/15\r\n"
        b"POLL 250/1 250/20\r\nSEND 251/ALL\r\nROUTE 250/2 250/3 250/4\r\n"
        b"ROUTE 250/30 250/31 OTHERS\r\n")
    fx.files["FILES/NEWS.TXT"] = b"news of the week\r\n"
    fx.files["FILES/FILE.TIC"] = b"Area NODEDIFF\r\n"

    def packet(net, node, lower=False):
        ident = f"{net}/{node}"
        name = node_hex(net, node) + ".OUT"
        fx.add_packet(ident, name.lower() if lower else name,
                      packet_bytes(rng, net, node, ident, rng.randint(200, 3000)))

    for net, node, lower in [(250, 5, False), (250, 9, True), (250, 12, False),
                             (250, 14, False), (250, 15, True), (250, 1, False),
                             (250, 2, False), (250, 3, True), (250, 4, False),
                             (250, 30, False), (250, 31, False)]:
        packet(net, node, lower)
    for i in range(all_count):
        packet(251, i + 1, lower=i % 5 == 3)
    for i in range(others_count):
        packet(250 if i % 3 else 252, 40 + i, lower=i % 4 == 1)

    def old_archive(name, members):
        data = {}
        for member in members:
            ident = "old " + member
            data[member] = fx.follow(
                ident, packet_bytes(rng, 250, 99, ident, rng.randint(300, 1500)))
        fx.files[f"{OUTBOUND}/{name}"] = make_archive(pkpak, os.path.join(scratch, name), data)
        fx.verbatim.add(f"{OUTBOUND}/{name}")

    # 250/5: today's archive waits with two members, listed among sent and file lines.
    old_archive("00000002.WE1", ["17080000.PKT", "17080001.PKT"])
    fx.files[f"{OUTBOUND}/00FA0005.CLO"] = (b"~@@/FILES/SENT.TXT\r\n^@@/FILES/NEWS.TXT\r\n"
                                            b"#@@/" + OUTBOUND.encode() + b"/00000002.WE1\r\n")
    # 250/12: the day's archive was sent and truncated; its line is marked sent.
    fx.files[f"{OUTBOUND}/0000FFFB.WE1"] = b""
    fx.files[f"{OUTBOUND}/00fa000c.hlo"] = (b"~#@@/" + OUTBOUND.encode() + b"/0000FFFB.WE1\n"
                                            b"^@@/FILES/FILE.TIC\n")
    # 250/14: a crash-mail flow file that HOLD takes over.
    fx.files[f"{OUTBOUND}/00FA000E.CLO"] = b"^@@/FILES/NEWS.TXT\n"
    # 250/2, the first hub: truncated archive of today, yesterday's archive still listed.
    fx.files[f"{OUTBOUND}/00000005.WE1"] = b""
    old_archive("00000005.TU1", ["16140000.PKT"])
    fx.files[f"{OUTBOUND}/00FA0002.CLO"] = b"#@@/" + OUTBOUND.encode() + b"/00000005.TU1\n"
    # 250/30, the OTHERS hub: today's archive with members, listed with CR LF lines.
    old_archive("0000FFE9.WE1", ["17090000.PKT", "17090001.PKT"])
    fx.files[f"{OUTBOUND}/00FA001E.HLO"] = (b"#@@/" + OUTBOUND.encode() + b"/0000FFE9.WE1\r\n"
                                            b"^@@/FILES/FILE.TIC\r\n")
    # 251/1 and 250/15: flow files of file lines alone, which gain the archive's line at
    # their end.
    fx.files[f"{OUTBOUND}/00FB0001.CLO"] = b"^@@/FILES/NEWS.TXT\r\n"
    fx.files[f"{OUTBOUND}/00FA000F.HLO"] = b"^@@/FILES/FILE.TIC\n"
    # binkd is in a session with 250/9 (pid 1 is alive): its packet goes the OTHERS road.
    fx.files[f"{OUTBOUND}/00fa0009.bsy"] = b"1\n"
    return fx


# --- running ---------------------------------------------------------------------------------

# What the loader or the clock library writes when a run could not start as meant.
START_UP_MESSAGE = re.compile(rb"^(libfaketime:|ERROR: ld\.so:)|error while loading shared "
                              rb"libraries", re.M)

# The clock library names a semaphore and a page of shared memory after the process it is
# loaded into (its children use them too), leaves them behind when that process is killed, and
# stops a later process of the same pid that finds half such a pair. The run starts as a shell
# that removes what a dead process of its pid left and then becomes netbaler with the
# libraries preloaded; the harness removes what the run left while its pid is still held.
LAUNCHER = ('rm -f /dev/shm/faketime_shm_$$ /dev/shm/sem.faketime_sem_$$; '
            'export LD_PRELOAD="$NETBALER_TEST_PRELOAD"; exec "$@"')


def frozen_clock_library():
    """libfaketime, preloaded with the time in FAKETIME (no wrapper): None when it is not
    installed. NETBALER_TEST_LIBFAKETIME names another one (empty: none)."""
    if "NETBALER_TEST_LIBFAKETIME" in os.environ:
        candidates = [os.environ["NETBALER_TEST_LIBFAKETIME"]]
    else:
        # Debian keeps it in the directory of the build's multiarch triplet (ctest passes
        # it; run by hand, any triplet's); a build from source under /usr/local/lib.
        multiarch = os.environ.get("NETBALER_MULTIARCH", "")
        candidates = [f"/usr/lib/{multiarch}/faketime/libfaketime.so.1" if multiarch else None,
                      *sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")),
                      "/usr/lib/faketime/libfaketime.so.1",
                      "/usr/local/lib/faketime/libfaketime.so.1"]
    return next((c for c in candidates if c and os.access(c, os.R_OK)), None)


def remove_clock_files(pid):
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass


class HarnessError(Exception):
    """A run that could not run: no mail is counted from it, and the test fails with the
    run's standard error."""

    def __init__(self, what, run):
        super().__init__(what)
        self.what = what
        self.run = run

    def report(self):
        run = self.run
        status = (f"killed by signal {-run.returncode}" if run.returncode < 0
                  else f"exit status {run.returncode}")
        err = run.err.decode("latin-1", "replace").rstrip() or "(nothing)"
        return (f"harness error: the harness could not run {run.program}: {self.what}\n"
                f"   {status}, {len(run.calls)} counted calls; its standard error:\n"
                + "\n".join("   | " + line for line in err.splitlines()))


class Run:
    """What one run left: exit status (negative: the signal), console, standard error and
    the calls the shim counted (count -> (pid, program, call, path))."""

    def __init__(self, program, returncode, out, err, calls):
        self.program = program
        self.returncode = returncode
        self.out = out
        self.err = err
        self.calls = calls

    def completed(self):
        return self.returncode == 0 and b"Run Completed with NO Errors" in self.out

    def check_started(self, what):
        """Raises HarnessError when the run never ran: a start-up message of the loader or
        the clock library, or not one counted call (it ended before its first file call).
        `what` names the run in the message."""
        message = START_UP_MESSAGE.search(self.err)
        if message:
            raise HarnessError(f"{what}: the loader or the clock library reported a start-up fault", self)
        if not self.calls:
            raise HarnessError(f"{what}: it ended before its first file call", self)
        return self


class Runner:
    """Starts netbaler in a work directory with libfaketime and the kill shim preloaded: the
    clock stands at WHEN (or, for "@WHEN", runs from WHEN), the shim counts every call that
    changes a file (and kills at the k-th, when asked), and the run is a process group and
    session of its own, so that a kill of its group takes only it and the programs it
    started. NETBALER_TEST_BINARY names a program to run in netbaler's place (to see the
    harness report a run that could not run)."""

    def __init__(self, netbaler, shim, comspec=None, archiver="P"):
        self.netbaler = os.environ.get("NETBALER_TEST_BINARY") or netbaler
        self.archiver = archiver  # the -U: code: P for ARC archives, Z for ZIP
        self.shim = shim
        # With a COMSPEC the bundled archiver runs as a process of its own for every packet;
        # without one, netbaler runs it inside itself.
        self.comspec = comspec
        self.clock = frozen_clock_library()
        self._serial = itertools.count()

    def missing(self):
        """The texts of what the runs need and this machine lacks."""
        missing = []
        if self.clock is None:
            missing.append("faketime is not installed (apt-get install faketime)")
        if self.shim is None or not os.path.exists(self.shim):
            missing.append(f"the kill shim {self.shim} is not built")
        return missing

    def environment(self, when, kill):
        env = {k: v for k, v in os.environ.items()
               if k not in ("COMSPEC", "LD_PRELOAD") and not k.startswith(("NETBALER_KILL",
                                                                           "FAKETIME"))}
        if self.comspec is not None:
            env["COMSPEC"] = self.comspec
        # The build's archivers come first: one installed on the machine (a package in
        # /usr/bin) would otherwise be found on PATH, and the run would start it as a program
        # instead of running the bundled one inside itself.
        env["PATH"] = os.path.dirname(os.path.abspath(self.netbaler)) + os.pathsep + \
            env.get("PATH", os.defpath)
        env["NETBALER_TEST_PRELOAD"] = f"{self.clock}:{self.shim}"
        env["FAKETIME"] = when
        # File times stay real (libfaketime would lock a semaphore around every stat), and so
        # does the monotonic clock, which a bounded wait counts with.
        env["NO_FAKE_STAT"] = "1"
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        # The shell that starts the bundled archiver through COMSPEC is not counted.
        env["NETBALER_KILL_SKIP"] = "sh:dash"
        env.update(kill)
        return env

    def start(self, work, when, at=0, mode="all", outbound=None):
        """Starts one run; `at` > 0 kills it at that counted call (`mode` "all": the whole
        process group, "self": only the process that makes it). Returns a handle for
        `finish`."""
        args = [arg if arg != "-U:P" else "-U:" + self.archiver for arg in ARGS]
        if outbound is not None:
            args[1] = "-P:" + outbound
        serial = next(self._serial)
        counter = os.path.join(work, f"..kill-counter-{serial}")
        log = os.path.join(work, f"..calls-{serial}.log")
        kill = {"NETBALER_KILL_COUNTER": counter, "NETBALER_KILL_AT": str(at),
                "NETBALER_KILL_MODE": mode, "NETBALER_KILL_LOG": log}
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        argv = ["/bin/sh", "-c", LAUNCHER, "sh", self.netbaler] + args
        proc = subprocess.Popen(argv, cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, env=self.environment(when, kill),
                                start_new_session=True)
        return proc, out, err, counter, log

    def finish(self, handle):
        """Waits for a run started by `start`; its Run."""
        proc, out, err, counter, log = handle
        # The ended process keeps its pid until it is reaped: what the clock library left
        # under that pid is removed first, so no later process of the pid can lose its own.
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
        remove_clock_files(proc.pid)
        returncode = proc.wait()
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read())
            f.close()
        calls = read_call_log(log)
        if os.environ.get("NETBALER_KEEP_TEMP") is None:
            for path in (counter, log):
                if os.path.exists(path):
                    os.unlink(path)
        return Run(self.netbaler, returncode, texts[0], texts[1], calls)

    def run(self, work, when, at=0, mode="all", outbound=None):
        return self.finish(self.start(work, when, at, mode, outbound))


def read_call_log(path):
    """The calls a shim log records: count -> (pid, program, call, path)."""
    calls = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().decode("utf-8", "replace").splitlines():
                parts = line.split(" ", 4)
                if len(parts) == 5:
                    calls[int(parts[0])] = (int(parts[1]), parts[2], parts[3], parts[4])
    return calls


def error_records(work):
    path = os.path.join(work, "BALERERR.LOG")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").replace("\x1a", "").split("\r\n")
    lines = [line for line in lines if line]
    return [lines[i:i + 3] for i in range(0, len(lines), 3)]


# --- the state of an outbound ---------------------------------------------------------------

class State:
    """What an outbound holds after a run: where each packet is, which flow files list which
    archives, the entry lines per node, and the names of every file."""

    def __init__(self, work, fixture):
        self.work = os.path.abspath(work)
        self.outbound = os.path.join(self.work, OUTBOUND)
        self.names = sorted(os.listdir(self.outbound))
        self.places = collections.defaultdict(list)  # packet id -> [(kind, file name)]
        self.corrupt = []
        self.flows = {}  # flow-file name (upper case) -> [line], CR dropped
        self.listing = collections.defaultdict(set)  # archive name -> {flow name (upper)}
        self.entries = collections.defaultdict(collections.Counter)  # node -> line -> count
        by_bytes = {data: ident for ident, data in fixture.packets.items()}
        by_sum = {(len(data), crc16(data)): ident for ident, data in fixture.packets.items()}
        for name in self.names:
            path = os.path.join(self.outbound, name)
            if not os.path.isfile(path) or name.upper().startswith("NETBALER."):
                continue
            with open(path, "rb") as f:
                data = f.read()
            flow = FLOW_NAME.match(name)
            if ARCHIVE_NAME.match(name):
                try:
                    members = arc_members(data)
                except ArcError as error:
                    self.corrupt.append(f"{name}: {error}")
                    continue
                for member, _method, size, crc in members:
                    ident = by_sum.get((size, crc))
                    if ident is None:
                        self.corrupt.append(f"{name}: member {member} is no packet of ours")
                    else:
                        self.places[ident].append(("archive", name))
            elif flow:
                text = data.decode("latin-1")
                lines = [line.rstrip("\r") for line in text.split("\n")]
                lines = [line.replace(self.work, "@@") for line in lines if line.strip()]
                self.flows[name.upper()] = lines
                for line in lines:
                    self.entries[flow.group(1).upper()][line] += 1
            elif data in by_bytes:
                kind = "out" if PACKET_NAME.match(name) else "file"
                self.places[by_bytes[data]].append((kind, name))
            elif PACKET_NAME.match(name) or PKT_NAME.match(name):
                self.corrupt.append(f"{name}: holds bytes of no packet")
        prefix = "@@/" + OUTBOUND + "/"
        for flow_name, lines in self.flows.items():
            for line in lines:
                if line[:1] in "#^" and line[1:].startswith(prefix):
                    self.listing[line[1 + len(prefix):]].add(flow_name)
                elif line.startswith(prefix):
                    self.listing[line[len(prefix):]].add(flow_name)

    def where(self, ident):
        """A packet's place in words: 'OUT name', 'archive A listed in F,G', 'file name'."""
        descriptions = []
        for kind, name in self.places.get(ident, []):
            if kind == "archive":
                listed = ",".join(sorted(self.listing.get(name, ()))) or "no flow file"
                descriptions.append(f"{name} listed in {listed}")
            else:
                descriptions.append(f"{kind} {name}")
        return "; ".join(descriptions) or "nowhere"


def expected_places(golden):
    """For each packet: ('listed', {flow files}) or ('out', name), as the golden run left it."""
    expected = {}
    for ident, places in golden.places.items():
        if len(places) != 1:
            continue
        kind, name = places[0]
        if kind == "archive" and golden.listing.get(name):
            expected[ident] = ("listed", frozenset(golden.listing[name]))
        elif kind == "out":
            expected[ident] = ("out", name.upper())
    return expected


def reference_faults(runs, work, state, fixture, expected, kept_lines):
    """Faults of the uninterrupted reference runs of `work` (its first run and the clean run
    after it): each must complete, and every packet must be in one archive a flow file lists,
    but a packet of `fixture.waiting`, which must still wait as its .OUT."""
    faults = account(state, fixture, expected, kept_lines)
    for index, run in enumerate(runs):
        if not run.completed():
            faults["failed"].append(f"run {index + 1} did not complete (exit status "
                                    f"{run.returncode})")
    faults["failed"] += [" / ".join(record) for record in error_records(work)]
    for ident in fixture.packets:
        want = expected.get(ident)
        if ident in fixture.waiting and (want is None or want[0] != "out"):
            faults["failed"].append(f"{ident}: {state.where(ident)}, but it must wait")
        elif ident not in fixture.waiting and want is not None and want[0] != "listed":
            faults["stranded"].append(f"{ident}: {state.where(ident)}, but it must be bundled")
    return faults


def is_ours_allowed(name):
    return name.upper().startswith("NETBALER.")


def account(state, fixture, expected, kept_lines, golden=None):
    """Faults of `state`: category -> [text]. `expected` holds where each packet must be;
    `kept_lines` (node -> lines) the flow-file lines that must stay, once each; with
    `golden` also its doubled lines, its flow files and its other files are compared."""
    faults = collections.defaultdict(list)
    for ident in fixture.packets:
        places = state.places.get(ident, [])
        want = expected.get(ident)
        where = state.where(ident)
        if not places:
            faults["lost"].append(f"{ident}: nowhere")
            continue
        if len(places) > 1:
            faults["doubled"].append(f"{ident}: {where}")
            continue
        kind, name = places[0]
        if want is None:
            faults["stranded"].append(f"{ident}: {where}; the reference run placed it nowhere")
            continue
        if kind == "archive":
            listed = state.listing.get(name, set())
            if want[0] == "out" or not listed:
                faults["stranded"].append(f"{ident}: {where}")
            elif listed != want[1]:
                faults["misdelivered"].append(
                    f"{ident}: {where}, wanted in {','.join(sorted(want[1]))}")
        elif kind == "out":
            if want[0] != "out":
                faults["stranded"].append(f"{ident}: still waiting as {name}")
            elif name.upper() != want[1]:
                faults["misdelivered"].append(f"{ident}: waits as {name}, not {want[1]}")
        else:
            faults["stranded"].append(f"{ident}: {where}")
    for problem in state.corrupt:
        faults["corrupt"].append(problem)
    for node, lines in kept_lines.items():
        for line in lines:
            count = state.entries.get(node, {}).get(line, 0)
            if count == 0:
                faults["entry-lost"].append(f"{node}: {line}")
    for node, counter in state.entries.items():
        for line, count in counter.items():
            allowed = golden.entries.get(node, {}).get(line, 1) if golden else 1
            if count > max(1, allowed):
                faults["entry-doubled"].append(f"{node}: {line} ({count} times)")
    if golden is not None:
        for flow_name in golden.flows:
            if flow_name not in state.flows:
                faults["entry-lost"].append(f"flow file {flow_name} missing")
        baseline = golden.names
    else:
        baseline = [os.path.basename(r) for r in fixture.files if r.startswith(OUTBOUND + "/")]
    golden_names = {name.upper() for name in baseline}
    for name in state.names:
        upper = name.upper()
        if upper in golden_names or is_ours_allowed(name) or FLOW_NAME.match(name):
            continue
        if PACKET_NAME.match(name) or PKT_NAME.match(name):
            continue  # counted with its packet
        if ARCHIVE_NAME.match(name) and any(
                place == ("archive", name) for places in state.places.values()
                for place in places):
            continue  # an archive of another digit, holding mail
        faults["leftover"].append(name)
    for name in baseline:
        if name.lower().endswith(".bsy") and name not in state.names:
            faults["leftover"].append(f"busy flag {name} of another program removed")
    return faults


def fixture_entries(fixture):
    """The flow-file lines the fixture starts with, per node."""
    entries = collections.defaultdict(list)
    for relative, data in fixture.files.items():
        name = os.path.basename(relative)
        flow = FLOW_NAME.match(name)
        if relative.startswith(OUTBOUND + "/") and flow:
            for line in data.decode("latin-1").split("\n"):
                line = line.rstrip("\r")
                if line.strip():
                    entries[flow.group(1).upper()].append(line)
    return entries


def nomarch_check(nomarch, state, fixture):
    """Problems found when nomarch takes every archive of `state` apart and the bytes are
    compared with the packets its headers name (in member order)."""
    problems = []
    by_sum = {(len(data), crc16(data)): data for data in fixture.packets.values()}
    for name in state.names:
        if not ARCHIVE_NAME.match(name):
            continue
        path = os.path.join(state.outbound, name)
        with open(path, "rb") as f:
            data = f.read()
        if not data:
            continue
        try:
            members = arc_members(data)
        except ArcError:
            continue
        want = b"".join(by_sum.get((size, crc), b"?") for _n, _m, size, crc in members)
        got = subprocess.run([nomarch, "-p", path], capture_output=True).stdout
        if got != want:
            problems.append(f"{name}: the {len(got)} bytes nomarch takes out differ from the "
                            f"{len(want)} bytes of the packets its headers name")
    return problems


def summary(faults):
    return ", ".join(f"{category} {len(items)}" for category, items in faults.items() if items)

