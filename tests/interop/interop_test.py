#!/usr/bin/env python3
"""End to end beside a live mailer: netbaler fills the outbound of binkd node A (1:250/7),
A sends to binkd node B (1:250/9) over 127.0.0.1, and every scenario is checked on B's side
byte for byte (the archives as received, and the packets that Debian's arc and nomarch take
out of them; a ZIP bundle's that unzip takes out, and the messages CrashMail II tosses).

    interop_test.py NETBALER_BINARY [SCENARIO ...]

Exit status: 0 passed, 1 failed, 77 skipped (binkd or one of the readers not installed).
NETBALER_KEEP_TEMP=1 keeps the temporary tree. Every process the test starts is ended by its
process id before the test ends, also when a scenario fails.
"""

import contextlib
import hashlib
import os
import pwd
import random
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
PASSWORD = "Interop7"
OUR_NODE = "1:250/7"
# A Wednesday: the archives of the day end in .WE plus the sequence digit.
RUN_DAY = "2026-12-23"
WEEKDAY = "WE"
# Hub 250/9 seen from our node 250/7: net difference 0, node difference 7 - 9 = -2.
ARCHIVE_BASE = "0000FFFE"



def frozen_clock_library():
    """libfaketime, preloaded with the time in FAKETIME: no wrapper, no shared memory.
    NETBALER_TEST_LIBFAKETIME names another one (empty: none)."""
    if "NETBALER_TEST_LIBFAKETIME" in os.environ:
        candidates = [os.environ["NETBALER_TEST_LIBFAKETIME"]]
    else:
        multiarch = os.environ.get("NETBALER_MULTIARCH", "")
        candidates = [f"/usr/lib/{multiarch}/faketime/libfaketime.so.1",
                      "/usr/lib/faketime/libfaketime.so.1",
                      "/usr/local/lib/faketime/libfaketime.so.1"]
    return next((c for c in candidates if c and os.access(c, os.R_OK)), None)


BINKD = shutil.which("binkd") or "/usr/sbin/binkd"
TOOLS = {"binkd": BINKD, "arc": shutil.which("arc"), "nomarch": shutil.which("nomarch"),
         "faketime": frozen_clock_library()}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, seconds, what):
    """Polls `condition` until it holds; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def find_nocase(directory, name):
    """The path of `name` in `directory` whatever its case on disk, or None."""
    for entry in sorted(os.listdir(directory)):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def make_packet(dest_zone, dest_node, seed, body_size):
    """A type-2 packet from 1:250/7 to dest_zone:250/dest_node, with one message whose text
    has `body_size` bytes of pseudo-random words (the same seed gives the same packet)."""
    rng = random.Random(seed)
    header = struct.pack("<12H", 7, dest_node, 2026, 11, 23, 10, 0, 0, 0, 2, 250, 250)
    header += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 1, dest_zone) + b"\0" * 20
    words = [b"mail", b"echo", b"node", b"hub", b"area", b"sysop", b"reply", b"bundle"]
    text = b""
    while len(text) < body_size:
        text += rng.choice(words) + (b"\r" if rng.random() < 0.1 else b" ")
    message = struct.pack("<7H", 2, 7, dest_node, 250, 250, 0, 0)
    message += b"23 Dec 26  10:00:00\0" + b"Sysop\0" + b"Interop\0" + b"Test\0"
    message += text[:body_size] + f"\r--- seed {seed}\r".encode() + b"\0"
    return header + message + b"\0\0"


def random_packet(dest_node, seed, size):
    """A packet whose message text does not compress: the archiver stores it."""
    packet = make_packet(1, dest_node, seed, 16)
    return packet[:-3] + random.Random(seed).randbytes(size) + b"\0\0\0"


class Process:
    """A process started by the test, ended by its id (and every process of its session,
    one by one by id) when stopped."""

    def __init__(self, argv, output_path, cwd=None, env=None, umask=None):
        self.argv = argv
        self.output_path = output_path
        with open(output_path, "ab") as out:
            self.proc = subprocess.Popen(
                argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                cwd=cwd, env=env, start_new_session=True,
                preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.pid = self.proc.pid

    def wait(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Failure(f"{' '.join(self.argv)} did not end within {seconds} s")

    def running(self):
        return self.proc.poll() is None

    def session_members(self):
        members = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.pid:
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.pid:  # the session id is the leader's pid
                members.append(int(entry))
        return members

    def stop(self):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        for pid in self.session_members():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while self.session_members() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self.session_members():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


class Node:
    """One binkd node in its own directory: outbound, inbound, config, log."""

    def __init__(self, root, name, addresses, port):
        self.name = name
        self.addresses = addresses
        self.port = port
        self.dir = os.path.join(root, name)
        self.outbound = os.path.join(self.dir, "outb")
        self.inbound = os.path.join(self.dir, "inb")
        self.log = os.path.join(self.dir, "binkd.log")
        self.console = os.path.join(self.dir, "binkd.console")
        self.peers = []
        for sub in ("outb", "inb", "inb-nonsecure", "tossed"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)

    def know(self, addresses, port):
        self.peers.append((addresses, port))

    def config(self, role, extra=()):
        """Writes the config of one role ("server" or "call": each its own pid file)."""
        lines = [
            f"domain fidonet {self.outbound} 1",
            "address " + " ".join(a + "@fidonet" for a in self.addresses),
            f'sysname "Interop {self.name}"', 'location "loopback"', 'sysop "interop test"',
            "nodeinfo 115200,TCP,BINKP",
            f"listen 127.0.0.1:{self.port}",
            f"log {self.log}", "loglevel 4", "conlog 0", "percents",
            f"inbound {self.inbound}",
            f"inbound-nonsecure {os.path.join(self.dir, 'inb-nonsecure')}",
            f"pid-file {os.path.join(self.dir, role + '.pid')}",
        ]
        for addresses, port in self.peers:
            for address in addresses:
                lines.append(f"node {address}@fidonet 127.0.0.1:{port} {PASSWORD}")
        lines += list(extra)
        path = os.path.join(self.dir, role + ".cfg")
        write_bytes(path, ("\n".join(lines) + "\n").encode())
        os.chmod(path, 0o644)  # binkd may run as another user (scenario 6)
        return path

    def log_text(self):
        return read_bytes(self.log).decode("latin-1") if os.path.exists(self.log) else ""

    def inbound_files(self):
        return sorted(os.listdir(self.inbound))


class Pair:
    """A and B for one scenario; B serves in the background from the start."""

    def __init__(self, root, name, b_addresses):
        self.root = os.path.join(root, name)
        os.makedirs(self.root)
        os.chmod(self.root, 0o755)
        a_port, b_port = free_port(), free_port()
        while b_port == a_port:
            b_port = free_port()
        self.a = Node(self.root, "a", [OUR_NODE], a_port)
        self.b = Node(self.root, "b", list(b_addresses), b_port)
        self.a.know(self.b.addresses, b_port)
        self.b.know(self.a.addresses, a_port)
        self.run_dir = os.path.join(self.root, "run")
        os.makedirs(self.run_dir)
        self.binkd_user = None  # (uid, gid) that A's binkd runs as, None: ours
        self.processes = []
        self.consoles = []  # (command line, output) of every netbaler run
        self.clock = 0

    def __enter__(self):
        self.servers = {}
        self.serve(self.b)
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.stop()
        return False

    def binkd_argv(self, node, args):
        argv = [BINKD] + args
        if node is self.a and self.binkd_user is not None:
            uid, gid = self.binkd_user
            argv = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"] + argv
        return argv

    def serve(self, node):
        """Starts `node` as a server (-s: it never calls) and waits until it listens."""
        mark = len(node.log_text())
        process = Process(self.binkd_argv(node, ["-s", node.config("server")]), node.console)
        self.processes.append(process)
        self.servers[node.name] = process
        wait_for(lambda: "listen on" in node.log_text()[mark:] or not process.running(), 10,
                 f"binkd {node.name} to listen")
        check(process.running(), f"binkd {node.name} ended at its start")

    def stop_server(self, node):
        self.servers.pop(node.name).stop()

    def call(self, node, args, extra=(), background=False):
        """Runs `node` as a one-shot caller (binkd -p ...); returns the log text it added."""
        mark = len(node.log_text())
        process = Process(self.binkd_argv(node, ["-p"] + args + [node.config("call", extra)]),
                          node.console)
        self.processes.append(process)
        if background:
            return process
        process.wait(60)
        return node.log_text()[mark:]

    def netbaler(self, schedule, outbound=None, umask=0o022, archiver="P"):
        """One netbaler run with a control file of one schedule, tag A, in the run
        directory, the clock frozen on the run day (one minute later for every run)."""
        control = os.path.join(self.run_dir, "NETBALER.CTL")
        write_bytes(control, ("SCHED A\r\n" + "".join(l + "\r\n" for l in schedule)).encode())
        self.clock += 1
        when = f"{RUN_DAY} 10:{self.clock:02d}:00"
        argv = [NETBALER, "-S:A",
                f"-P:{outbound or self.a.outbound}", f"-A:{OUR_NODE}", f"-C:{control}",
                f"-U:{archiver}", "-L:"]
        env = {k: v for k, v in os.environ.items() if k not in ("COMSPEC", "LD_PRELOAD")}
        # A time without "@" stands still. The library goes ahead of a sanitizer build's
        # runtime, which must be told to accept that.
        env["NETBALER_TEST_PRELOAD"] = TOOLS["faketime"]
        env["FAKETIME"] = when
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "verify_asan_link_order=0"]))
        result = run_with_frozen_clock(argv, cwd=self.run_dir, env=env,
                                       preexec_fn=lambda: os.umask(umask))
        console = result.stdout.decode("latin-1")
        self.consoles.append((" ".join(argv), console + result.stderr.decode("latin-1")))
        check(result.returncode == 0, f"netbaler exited with {result.returncode}")
        errlog = os.path.join(self.run_dir, "BALERERR.LOG")
        check(not os.path.exists(errlog) or os.path.getsize(errlog) == 0,
              "netbaler wrote an error record:\n" + (read_bytes(errlog).decode("latin-1")
                                                     if os.path.exists(errlog) else ""))
        return console

    def report(self):
        out = []
        for node in (self.a, self.b):
            out.append(f"----- binkd log of {node.name} ({node.log})")
            out.append(node.log_text())
            if os.path.exists(node.console) and os.path.getsize(node.console):
                out.append(f"----- binkd console of {node.name}")
                out.append(read_bytes(node.console).decode("latin-1"))
        for command, console in self.consoles:
            out.append(f"----- netbaler console: {command}")
            out.append(console)
        for log in ("NETBALER.LOG", "BALERERR.LOG"):
            path = os.path.join(self.run_dir, log)
            if os.path.exists(path):
                out.append(f"----- {path}")
                out.append(read_bytes(path).decode("latin-1"))
        for node in (self.a, self.b):
            out.append(f"----- files of {node.name}")
            for dirpath, _, names in sorted(os.walk(node.dir)):
                for n in sorted(names):
                    p = os.path.join(dirpath, n)
                    out.append(f"{os.lstat(p).st_size:>9} {stat.filemode(os.lstat(p).st_mode)} {p}")
        return "\n".join(out)


# ----- what the outbound holds and what B received


def flow_entries(outbound, node_hex, flavour):
    """The archive paths listed ("#" entries) in the node's flow file of `flavour`."""
    path = find_nocase(outbound, f"{node_hex}.{flavour}lo")
    check(path is not None, f"no {node_hex}.{flavour.upper()}LO in {outbound}: "
          f"{sorted(os.listdir(outbound))}")
    lines = read_bytes(path).decode("latin-1").replace("\r", "").split("\n")
    entries = [l[1:] for l in lines if l.startswith("#")]
    check(entries, f"{path} lists no archive: {read_bytes(path)!r}")
    for entry in entries:
        check(os.path.isabs(entry) and os.path.isfile(entry),
              f"{path} lists {entry!r}, which is not an existing absolute path")
    return entries


def only_entry(outbound, node_hex, flavour):
    entries = flow_entries(outbound, node_hex, flavour)
    check(len(entries) == 1, f"the {flavour.upper()}LO flow file lists {entries}, expected one")
    return entries[0]


def no_flow_file(outbound, node_hex):
    left = [n for n in os.listdir(outbound)
            if n.lower().startswith(node_hex) and n.lower()[-2:] == "lo"]
    check(not left, f"flow files left in {outbound}: {left}")


# libfaketime names a semaphore and a page of shared memory after the process it is loaded
# into, leaves them when that process dies, and stops a later process of the pid that finds
# half such a pair: the run starts as a shell that removes what a dead process of its pid
# left and then becomes netbaler with the library preloaded (NETBALER_TEST_PRELOAD), and
# what the run leaves is removed while its pid is still held.
CLOCK_LAUNCHER = ('rm -f /dev/shm/faketime_shm_$$ /dev/shm/sem.faketime_sem_$$; '
                  'export LD_PRELOAD="$NETBALER_TEST_PRELOAD"; exec "$@"')


def run_with_frozen_clock(argv, cwd, env, preexec_fn, timeout=60):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(["/bin/sh", "-c", CLOCK_LAUNCHER, "sh"] + argv, cwd=cwd,
                                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True, preexec_fn=preexec_fn)
        deadline = time.monotonic() + timeout
        while os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is None:
            if time.monotonic() > deadline:
                proc.kill()
            time.sleep(0.01)
        for name in (f"faketime_shm_{proc.pid}", f"sem.faketime_sem_{proc.pid}"):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join("/dev/shm", name))
        returncode = proc.wait()
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(argv, returncode, out.read(), err.read())


def members(archive, reader, work):
    """The contents of the members that `reader` ("arc" or "nomarch") extracts."""
    target = tempfile.mkdtemp(prefix=f"{reader}-{os.path.basename(archive)}-", dir=work)
    argv = [TOOLS["arc"], "x", archive] if reader == "arc" else [TOOLS["nomarch"], archive]
    env = dict(os.environ, ARCTEMP=target + "/")
    result = subprocess.run(argv, cwd=target, env=env, capture_output=True, timeout=60)
    output = (result.stdout + result.stderr).decode("latin-1")
    check(result.returncode == 0, f"{reader} failed on {archive}:\n{output}")
    names = sorted(os.listdir(target))
    check(all(n.upper().endswith(".PKT") for n in names),
          f"{reader} found members other than packets in {archive}: {names}")
    return sorted(read_bytes(os.path.join(target, n)) for n in names)


def check_received(pair, sent, packets):
    """B's inbound holds exactly the archives `sent` ({name: bytes as A had them}), and
    each reader takes out of them exactly `packets` (all archives together); the received
    files are then moved away, as a tosser would."""
    b = pair.b
    received = b.inbound_files()
    check(received == sorted(sent), f"B's inbound holds {received}, expected {sorted(sent)}")
    for name, data in sent.items():
        got = read_bytes(os.path.join(b.inbound, name))
        check(got == data, f"B's {name} ({len(got)} bytes) differs from the archive A had "
              f"({len(data)} bytes)")
    for reader in ("arc", "nomarch"):
        taken = []
        for name in sent:
            taken += members(os.path.join(b.inbound, name), reader, pair.root)
        check(sorted(taken) == sorted(packets),
              f"{reader} extracted {len(taken)} packets that differ from the "
              f"{len(packets)} originals (sizes {sorted(map(len, taken))} vs "
              f"{sorted(map(len, packets))})")
    for name in sent:
        os.rename(os.path.join(b.inbound, name), os.path.join(b.dir, "tossed",
                                                              f"{pair.clock}-{name}"))


def check_sent_and_truncated(pair, archives, log):
    for archive in archives:
        check(f"sent: {archive}" in log, f"A's log has no 'sent: {archive}'")
        check(os.path.getsize(archive) == 0, f"{archive} was not truncated by binkd")


def snapshot(directory):
    """The names in the directory, and inode, size and bytes of every file but the busy
    flags (binkd touches its own during the session)."""
    result = {"": sorted(os.listdir(directory))}
    for name in sorted(os.listdir(directory)):
        if name.lower()[-4:] in (".bsy", ".csy"):
            continue
        path = os.path.join(directory, name)
        st = os.stat(path)
        result[name] = (st.st_ino, st.st_size, hashlib.sha256(read_bytes(path)).hexdigest())
    return result


def put_packet(directory, name, packet):
    write_bytes(os.path.join(directory, name), packet)
    return packet


# ----- the scenarios


def scenario_harness(pair):
    """0: the pair itself, without netbaler: an archive made by Debian's arc and a flow file
    written by hand reach B as they were."""
    a = pair.a
    packets = []
    for seed, name in ((11, "12345678.PKT"), (12, "9ABCDEF0.PKT")):
        packets.append(put_packet(pair.run_dir, name, make_packet(1, 9, seed, 900 * seed)))
    archive = os.path.join(a.outbound, f"{ARCHIVE_BASE}.{WEEKDAY}1")
    env = dict(os.environ, ARCTEMP=pair.run_dir + "/")
    subprocess.run([TOOLS["arc"], "m", archive, "12345678.PKT", "9ABCDEF0.PKT"],
                   cwd=pair.run_dir, env=env, capture_output=True, timeout=60, check=True)
    write_bytes(os.path.join(a.outbound, "00fa0009.clo"), f"#{archive}\r\n".encode())
    sent = {os.path.basename(archive): read_bytes(archive)}
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [archive], log)
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, packets)


def scenario_send_and_rotation(pair):
    """1: lower-case packet, SEND, bundled pkpak, A calls B. 2: same day again: the
    truncated archive is deleted and the next digit created, listed and delivered."""
    a = pair.a
    first = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 1, 3000))
    pair.netbaler(["Z 1", "SEND 250/9"])
    archive1 = os.path.join(a.outbound, f"{ARCHIVE_BASE}.{WEEKDAY}1")
    check(flow_entries(a.outbound, "00fa0009", "c") == [archive1],
          f"the .CLO does not list {archive1} alone")
    check(find_nocase(a.outbound, "00fa0009.out") is None, "the packet is still waiting")
    sent = {os.path.basename(archive1): read_bytes(archive1)}
    log = pair.call(a, [])  # the .CLO alone makes A call B
    check_sent_and_truncated(pair, [archive1], log)
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, [first])

    second = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 2, 5000))
    pair.netbaler(["Z 1", "SEND 250/9"])
    archive2 = os.path.join(a.outbound, f"{ARCHIVE_BASE}.{WEEKDAY}2")
    check(not os.path.exists(archive1), f"the truncated {archive1} was not deleted")
    check(flow_entries(a.outbound, "00fa0009", "c") == [archive2],
          f"the .CLO does not list {archive2} alone")
    sent = {os.path.basename(archive2): read_bytes(archive2)}
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [archive2], log)
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, [second])


def scenario_hold_dsend(pair):
    """3: HOLD mail goes out in a session that B starts (A does not call for it); DSEND."""
    a, b = pair.a, pair.b
    held = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 3, 2000))
    pair.netbaler(["Z 1", "HOLD 250/9"])
    archive = only_entry(a.outbound, "00fa0009", "h")
    sent = {os.path.basename(archive): read_bytes(archive)}
    log = pair.call(a, [])
    check("the queue is empty" in log and "sent:" not in log,
          "A called B for held mail")
    pair.serve(a)
    mark = len(a.log_text())
    pair.call(b, ["-P", OUR_NODE])
    pair.stop_server(a)
    check_sent_and_truncated(pair, [archive], a.log_text()[mark:])
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, [held])

    direct = put_packet(a.outbound, "00FA0009.OUT", make_packet(1, 9, 4, 2500))
    pair.netbaler(["Z 1", "DSEND 250/9"])
    archive = only_entry(a.outbound, "00fa0009", "d")
    sent = {os.path.basename(archive): read_bytes(archive)}
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [archive], log)
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, [direct])


def scenario_route_others(pair):
    """3: ROUTE 250/9 OTHERS brings the packets of other nodes of net 250 to B inside the
    hub's archive, listed as held mail and taken by a poll."""
    a = pair.a
    routed = [put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 5, 1500))]
    for node, name in ((10, "00fa000a.out"), (11, "00FA000B.OUT"), (300, "00fa012c.out")):
        routed.append(put_packet(a.outbound, name, make_packet(1, node, 100 + node, 1800)))
    pair.netbaler(["Z 1", "ROUTE 250/9 OTHERS"])
    left = [n for n in os.listdir(a.outbound) if n.lower().endswith((".out", ".pkt"))]
    check(not left, f"packets left in A's outbound after ROUTE: {left}")
    archive = only_entry(a.outbound, "00fa0009", "h")
    sent = {os.path.basename(archive): read_bytes(archive)}
    log = pair.call(a, ["-P", "1:250/9"])  # a poll: the session sends held mail too
    check_sent_and_truncated(pair, [archive], log)
    check_received(pair, sent, routed)


def scenario_busy_flag(pair):
    """4: a run during A's rate-limited session with B skips 250/9 and touches none of its
    files; the run after the session bundles the packet that waited."""
    a = pair.a
    big = put_packet(a.outbound, "00fa0009.out", random_packet(9, 6, 400_000))
    pair.netbaler(["Z 1", "SEND 250/9"])
    archive = only_entry(a.outbound, "00fa0009", "c")
    sent = {os.path.basename(archive): read_bytes(archive)}
    flag = os.path.join(a.outbound, "00fa0009.bsy")
    mark = len(a.log_text())
    session = pair.call(a, [], extra=["limit-rate all 100k *"], background=True)
    wait_for(lambda: os.path.exists(flag) and f"sending {archive}" in a.log_text()[mark:],
             15, "A's session with B to start sending")
    waiting = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 7, 2200))
    before = snapshot(a.outbound)
    console = pair.netbaler(["Z 1", "SEND 250/9"])
    after = snapshot(a.outbound)
    still_in_session = os.path.exists(flag) and "sent:" not in a.log_text()[mark:]
    check(still_in_session, "A's session ended before the netbaler run did; the test "
          "needs a longer transfer")
    check(" Found, Skipping 250/9" in console and "Busy Flag " in console,
          "netbaler did not log the busy flag of 250/9")
    check(before == after, f"netbaler changed B's files during the session:\n"
          f"before {before}\nafter  {after}")
    session.wait(60)
    log = a.log_text()[mark:]
    check_sent_and_truncated(pair, [archive], log)
    check(read_bytes(os.path.join(a.outbound, "00fa0009.out")) == waiting,
          "the waiting packet changed or left during the session")
    check_received(pair, sent, [big])

    pair.netbaler(["Z 1", "SEND 250/9"])
    later = only_entry(a.outbound, "00fa0009", "c")
    check(later != archive, "the later run listed the sent archive again")
    sent = {os.path.basename(later): read_bytes(later)}
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [later], log)
    check_received(pair, sent, [waiting])


def scenario_other_zone(pair):
    """5: a packet for 2:250/9 and a zone line Z 2: the archive and the flow file go to
    binkd's lower-case outb.002 (the packets of every zone wait in the main outbound).
    Then an othernet's zone of two digits: ZONE 21 goes to outb.015, as binkd names it."""
    a = pair.a
    for zone, seed, size in ((2, 8, 2700), (21, 13, 1900)):
        zone_dir = a.outbound + f".{zone:03x}"
        os.makedirs(zone_dir, exist_ok=True)  # binkd makes it for a session with every AKA
        packet = put_packet(a.outbound, "00fa0009.out", make_packet(zone, 9, seed, size))
        pair.netbaler([f"ZONE {zone}", "SEND 250/9"])
        archive = only_entry(zone_dir, "00fa0009", "c")
        check(os.path.dirname(archive) == zone_dir,
              f"the archive {archive} is not in {zone_dir}")
        check(not any(n.lower() == os.path.basename(zone_dir) and n != os.path.basename(zone_dir)
                      for n in os.listdir(a.dir)),
              "netbaler made a second zone directory")
        sent = {os.path.basename(archive): read_bytes(archive)}
        log = pair.call(a, [])
        check(f"{zone}:250/9" in log, f"A did not call {zone}:250/9")
        check_sent_and_truncated(pair, [archive], log)
        no_flow_file(zone_dir, "00fa0009")
        check_received(pair, sent, [packet])


def scenario_archive_mode(pair):
    """6: with umask 002, the archive is 0664 (never 0600), so binkd running as another
    user of the outbound's group reads, sends and truncates it."""
    a = pair.a
    print(f"  scenario 6: {binkd_user_setup(pair)}")
    packet = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 9, 3100))
    pair.netbaler(["Z 1", "SEND 250/9"], umask=0o002)
    archive = only_entry(a.outbound, "00fa0009", "c")
    mode = stat.S_IMODE(os.stat(archive).st_mode)
    check(mode == 0o664, f"{archive} has mode {mode:o} under umask 002, expected 664")
    sent = {os.path.basename(archive): read_bytes(archive)}
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [archive], log)
    no_flow_file(a.outbound, "00fa0009")
    check_received(pair, sent, [packet])

    put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 10, 1200))
    pair.netbaler(["Z 1", "SEND 250/9"], umask=0o022)
    archive = only_entry(a.outbound, "00fa0009", "c")
    mode = stat.S_IMODE(os.stat(archive).st_mode)
    check(mode == 0o644, f"{archive} has mode {mode:o} under umask 022, expected 644")


def binkd_user_setup(pair):
    """As root, A's binkd runs as binkd's own user (ftn, else nobody) and netbaler as root
    in the group of A's outbound, as the README describes; otherwise all runs as us."""
    if os.geteuid() != 0:
        return "binkd runs as the test's own user (not root: no second user)"
    for name in ("ftn", "nobody"):
        with contextlib.suppress(KeyError):
            user = pwd.getpwnam(name)
            break
    else:
        return "no user ftn or nobody: binkd runs as root"
    uid, gid = user.pw_uid, user.pw_gid
    for dirpath, dirnames, filenames in os.walk(pair.a.dir):
        for n in dirnames + filenames:
            os.chown(os.path.join(dirpath, n), uid, gid)
    os.chown(pair.a.dir, uid, gid)
    os.chown(pair.a.outbound, 0, gid)
    os.chmod(pair.a.outbound, 0o2775)
    pair.binkd_user = (uid, gid)
    return f"binkd A runs as {user.pw_name}, netbaler as root in group {gid}"


# name, function, B's addresses
def toss_with_crashmail(pair, bundle):
    """The messages CrashMail II tosses out of `bundle` (a copy of it in an inbound of its
    own), unpacking it with Info-ZIP's unzip: the bodies of the *.msg files it writes."""
    work = os.path.join(pair.root, f"crashmail-{pair.clock}")
    for sub in ("inb", "outb", "tmp", "netmail", "bad"):
        os.makedirs(os.path.join(work, sub))
    shutil.copy(bundle, os.path.join(work, "inb"))
    prefs = os.path.join(work, "crashmail.prefs")
    write_bytes(prefs, "\n".join([
        'SYSOP "Interop"', f'LOGFILE "{work}/crashmail.log"', "LOGLEVEL 6",
        f'DUPEFILE "{work}/dupes" 200', "DUPEMODE IGNORE", "DEFAULTZONE 1",
        f'INBOUND "{work}/inb"', f'OUTBOUND "{work}/outb"', f'TEMPDIR "{work}/tmp"',
        f'CREATEPKTDIR "{work}/tmp"', f'PACKETDIR "{work}/outb"',
        f'STATSFILE "{work}/stats"',
        f'PACKER "ZIP" "/usr/bin/zip -j %a %f" "{shutil.which("unzip")} -j %a" "PK"',
        "AKA 1:250/9", 'DOMAIN "FidoNet"', 'NODE 1:250/7 "ZIP" "" AUTOADD',
        f'NETMAIL "NETMAIL" 1:250/9 MSG "{work}/netmail"',
        f'AREA "BAD" 1:250/9 MSG "{work}/bad"', ""]).encode())
    result = subprocess.run([TOOLS_TOSSER["crashmail"], "SETTINGS", prefs, "TOSS"], cwd=work,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    log = read_bytes(os.path.join(work, "crashmail.log")).decode("latin-1")
    check(result.returncode == 0, f"crashmail failed:\n{log}")
    check(f"Unarchiving {work}/inb/{os.path.basename(bundle)} using ZIP" in log,
          f"crashmail did not unpack the bundle:\n{log}")
    check(not os.listdir(os.path.join(work, "bad")), f"crashmail put messages in BAD:\n{log}")
    return [read_bytes(os.path.join(work, "netmail", n))
            for n in sorted(os.listdir(os.path.join(work, "netmail"))) if n.endswith(".msg")]


def scenario_zip_bundle(pair):
    """7: -U:Z: a ZIP bundle made by one run and added to by the next, sent by binkd, read
    back by unzip byte for byte, and unpacked and tossed by CrashMail II with unzip."""
    missing = [name for name, path in TOOLS_TOSSER.items() if not path]
    if missing:
        print("skipped: " + ", ".join(missing) + " not installed")
        return
    a, b = pair.a, pair.b
    first = put_packet(a.outbound, "00fa0009.out", make_packet(1, 9, 71, 3000))
    pair.netbaler(["Z 1", "SEND 250/9"], archiver="Z")
    second = put_packet(a.outbound, "00FA0009.OUT", make_packet(1, 9, 72, 5000))
    pair.netbaler(["Z 1", "SEND 250/9"], archiver="Z")
    archive = os.path.join(a.outbound, f"{ARCHIVE_BASE}.{WEEKDAY}1")
    check(flow_entries(a.outbound, "00fa0009", "c") == [archive],
          f"the .CLO does not list {archive} alone")
    data = read_bytes(archive)
    check(data[:4] == b"PK\x03\x04", f"{archive} is no ZIP archive")
    log = pair.call(a, [])
    check_sent_and_truncated(pair, [archive], log)
    received = os.path.join(b.inbound, os.path.basename(archive))
    check(b.inbound_files() == [os.path.basename(archive)] and read_bytes(received) == data,
          f"B's inbound holds {b.inbound_files()}, not the bundle A had")
    unzip = TOOLS_TOSSER["unzip"]
    tested = subprocess.run([unzip, "-t", received], capture_output=True, timeout=60)
    check(tested.returncode == 0, f"unzip -t failed:\n{tested.stdout.decode('latin-1')}")
    names = subprocess.run([unzip, "-Z1", received], capture_output=True, timeout=60,
                           check=True).stdout.decode("latin-1").split()
    taken = [subprocess.run([unzip, "-p", received, n], capture_output=True, timeout=60,
                            check=True).stdout for n in names]
    check(sorted(taken) == sorted([first, second]),
          f"unzip took out {len(taken)} packets that differ from the two sent")
    messages = toss_with_crashmail(pair, received)
    check(len(messages) == 2 and all(any(f"--- seed {seed}".encode() in m for m in messages)
                                     for seed in (71, 72)),
          f"crashmail tossed {len(messages)} messages, not the two of the bundle")


# The tosser and the ZIP reader of the ZIP scenario, which skips without them.
TOOLS_TOSSER = {"crashmail": shutil.which("crashmail"), "unzip": shutil.which("unzip")}


SCENARIOS = [
    ("0 harness", scenario_harness, ["1:250/9"]),
    ("1-2 send and rotation", scenario_send_and_rotation, ["1:250/9"]),
    ("3 hold and dsend", scenario_hold_dsend, ["1:250/9"]),
    ("3r route others", scenario_route_others, ["1:250/9"]),
    ("4 busy flag during a session", scenario_busy_flag, ["1:250/9"]),
    ("5 other zones", scenario_other_zone, ["1:250/9", "2:250/9", "21:250/9"]),
    ("6 archive mode for binkd's user", scenario_archive_mode, ["1:250/9"]),
    ("7 zip bundle tossed by crashmail", scenario_zip_bundle, ["1:250/9"]),
]


def main():
    global NETBALER
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    NETBALER = os.path.abspath(sys.argv[1])
    # ctest ends a test that runs too long with SIGTERM: leave through the cleanup then.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("interop: ended by SIGTERM"))
    wanted = sys.argv[2:]
    missing = [name for name, path in TOOLS.items()
               if not path or not os.access(path, os.R_OK if name == "faketime" else os.X_OK)]
    if missing:
        for name in missing:
            print(f"SKIPPED: {name} is not installed (apt-get install {name})")
        return SKIP
    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="nbi", dir="/tmp")  # short: the archiver line has a limit
    os.chmod(root, 0o755)
    failed, ran = [], []
    try:
        for name, function, b_addresses in SCENARIOS:
            if wanted and not any(name.startswith(w) for w in wanted):
                continue
            t0 = time.monotonic()
            pair = None
            try:
                pair = Pair(root, "s" + name.split()[0], b_addresses)
                with pair:
                    function(pair)
                ran.append(name)
                print(f"ok scenario {name} ({time.monotonic() - t0:.1f} s)")
            except Exception as e:  # a failed scenario is reported; the others still run
                failed.append(name)
                print(f"FAILED scenario {name}: {e}")
                if not isinstance(e, Failure):
                    traceback.print_exc(file=sys.stdout)
                if pair is not None:
                    print(pair.report())
            sys.stdout.flush()
    finally:
        if os.environ.get("NETBALER_KEEP_TEMP"):
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(f"interop: {len(ran)} passed, {len(failed)} failed, "
          f"{time.monotonic() - started:.1f} s")
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
