#!/usr/bin/env python3
"""Writes COUNT packet-like files (FTS-0001 type-2 packets) into DIR.

Each packet: the 58-byte packet header, packed messages (echomail with kludge lines,
quoted and new text, tear line, origin, SEEN-BY and PATH) and the two closing zero bytes.
Sizes spread from 1 KB to 20 KB. The text is a word-pair chain over the licence texts
shipped with the system, so its letter and word statistics are those of English prose.
Deterministic for a given seed.
"""
import argparse
import glob
import random
import struct
import sys

FALLBACK = ("the node sends mail to the hub every night and the hub routes it on to the "
            "other nets of the zone while the sysop reads the echo areas and answers the "
            "questions about the new software and the files that came in today").split()


def word_chain():
    words = []
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        try:
            with open(path, encoding="latin-1") as f:
                words += f.read().split()
        except OSError:
            pass
    if len(words) < 1000:
        words = FALLBACK * 20
    chain = {}
    for a, b in zip(words, words[1:]):
        chain.setdefault(a, []).append(b)
    return words, chain


def sentence_lines(rng, words, chain, size):
    out, line, word = [], [], rng.choice(words)
    total = 0
    while total < size:
        line.append(word)
        if sum(len(w) + 1 for w in line) > rng.randint(55, 75):
            text = " ".join(line)
            out.append(text)
            total += len(text) + 1
            line = []
        word = rng.choice(chain.get(word) or words)
    return out


def message(rng, words, chain, size, serial):
    areas = ["FIDONEWS", "NET_DEV", "LINUX", "BINKD", "SYSOP", "ROUTING"]
    names = ["Sysop", "All", "Jan de Vries", "Maria Rossi", "Tom Baker", "Ann Lee"]
    header = struct.pack("<7H", 2, rng.randint(1, 99), 1, 250, 100, 0, 0)
    when = "%02d Dec 26  %02d:%02d:%02d" % (rng.randint(1, 28), rng.randint(0, 23),
                                           rng.randint(0, 59), rng.randint(0, 59))
    body = ["AREA:" + rng.choice(areas),
            "\x01MSGID: 2:250/%d %08x" % (rng.randint(1, 99), serial),
            "\x01PID: GoldED+ 1.1.5", "\x01TZUTC: 0100"]
    if rng.random() < 0.6:
        body.append("\x01REPLY: 2:250/%d %08x" % (rng.randint(1, 99), serial - 7))
        body.append("Hello %s!" % rng.choice(names))
        body.append("")
        initials = "".join(n[0] for n in rng.choice(names).split())
        body += [" %s> %s" % (initials, l)
                 for l in sentence_lines(rng, words, chain, size // 4)]
        body.append("")
    body += sentence_lines(rng, words, chain, size)
    body += ["", "--- GoldED+/LNX 1.1.5", " * Origin: Somewhere in the net (2:250/%d)" %
             rng.randint(1, 99),
             "SEEN-BY: 250/1 5 9 12 100/1 2 3", "\x01PATH: 250/5 1"]
    text = "\r".join(body) + "\r"
    return (header + when.encode() + b"\0" + rng.choice(names).encode() + b"\0" +
            rng.choice(names).encode() + b"\0" + b"Re: the new mail run\0" +
            text.encode("latin-1") + b"\0")


def packet(rng, words, chain, size, serial):
    head = struct.pack("<12H", 5, 1, 2026, 11, 22, 14, 30, 2, 0, 2, 250, 100)
    head += bytes([0xFE, 0]) + b"\0" * 8 + struct.pack("<2H", 2, 1) + b"\0" * 20
    assert len(head) == 58
    body = b""
    while len(head) + len(body) + 2 < size:
        want = min(rng.randint(400, 4000), size - len(head) - len(body))
        body += message(rng, words, chain, max(want - 250, 80), serial + len(body))
    return head + body + b"\0\0"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory", help="where the packets are written")
    parser.add_argument("count", type=int, help="how many packets")
    parser.add_argument("seed", type=int, nargs="?", default=1, help="the random seed (1)")
    args = parser.parse_args()
    directory, count = args.directory, args.count
    rng = random.Random(args.seed)
    words, chain = word_chain()
    for i in range(count):
        size = int(1024 * (20 ** rng.random()))  # 1 KB to 20 KB, more small than large
        name = "%08X.PKT" % (0x1E0B2C07 + i)
        with open("%s/%s" % (directory, name), "wb") as f:
            f.write(packet(rng, words, chain, size, 0x5A000000 + i * 64))


if __name__ == "__main__":
    main()
