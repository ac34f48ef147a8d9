#!/usr/bin/env python3
"""The DIAGNOSTICS check: the location table of netbaler(1) against src/failure/locations.h
and the code that raises failures.

    diagnostics_check.py [REPOSITORY]     (default: the repository this script is in)

- Every location constant has a row of the man page's Locations table that names it, as a
  number or inside a range ("7730\\-7760"), and the row's phase is the constant's phase.
- Every number the table names is a location, and every range holds one.
- Every error code the code raises with a location by name (`dos::kFileAlreadyOpen` in the
  statement that names `loc::kOutboundLock`) is named by the location's row, as "55:" or
  "(55)". A code the DOS layer derives from errno at run time is beyond this check: the row
  lists those by hand.

Prints every fault and exits 1; 0 when there is none.
"""

import os
import re
import sys

RANGE = re.compile(r"\{\s*(\d+)\s*,\s*(\d+)\s*,\s*FailurePhase::(\w+)\s*\}")
CONSTANT = re.compile(r"constexpr\s+unsigned\s+(k\w+)\s*=\s*(\d+)\s*;")
DOS_CODE = re.compile(r"constexpr\s+int\s+(k\w+)\s*=\s*(\d+)\s*;")
CODE_NAMED = re.compile(r"(?<![\d.\\])(\d{1,3})\s*(?=[:;,)])")


def phase_words(name):
    """FailurePhase::controlFile -> "control file", as the man page's Phase column says."""
    return re.sub(r"(?<!^)([A-Z])", r" \1", name).lower()


def read_locations(path):
    """(constants: name -> number, ranges: [(first, last, phase words)])."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    ranges = [(int(a), int(b), phase_words(p)) for a, b, p in RANGE.findall(text)]
    body = text[text.index("namespace loc"):] if "namespace loc" in text else text
    constants = {name: int(number) for name, number in CONSTANT.findall(body)}
    if not ranges or not constants:
        raise ValueError(f"{path}: no phase ranges or no location constants found")
    return constants, ranges


def phase_of(number, ranges):
    return next((phase for first, last, phase in ranges if first <= number <= last), "none")


class Row:
    def __init__(self, line, field, phase, text):
        self.line = line
        self.field = field
        self.phase = phase
        self.text = text
        self.numbers = set()
        self.ranges = []
        for part in field.replace("\\-", "-").split(","):
            part = part.strip()
            if "-" in part:
                first, last = part.split("-", 1)
                self.ranges.append((int(first), int(last)))
            elif part:
                self.numbers.add(int(part))

    def covers(self, number):
        return number in self.numbers or any(a <= number <= b for a, b in self.ranges)

    def codes(self):
        return {int(n) for n in CODE_NAMED.findall(self.text)}


def read_rows(path):
    """The rows of the Locations table of the DIAGNOSTICS section."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(".SH DIAGNOSTICS")), None)
    if start is None:
        raise ValueError(f"{path}: no DIAGNOSTICS section")
    marker = next((i for i in range(start, len(lines))
                   if lines[i].strip() == ".B Locations."), None)
    if marker is None:
        raise ValueError(f"{path}: DIAGNOSTICS has no '.B Locations.' table")
    at = next(i for i in range(marker, len(lines)) if lines[i].startswith(".TS"))
    at += 1
    while not lines[at].rstrip().endswith("."):  # the tbl format lines
        at += 1
    at += 2  # the last format line and the header row
    rows = []
    while at < len(lines) and not lines[at].startswith(".TE"):
        line = lines[at]
        fields = line.split("\t")
        at += 1
        if len(fields) < 3:
            continue
        text = fields[2]
        if text.strip() == "T{":
            block = []
            while at < len(lines) and lines[at].strip() != "T}":
                block.append(lines[at])
                at += 1
            at += 1
            text = " ".join(block)
        rows.append(Row(at, fields[0], fields[1].strip(), text))
    if not rows:
        raise ValueError(f"{path}: the Locations table has no rows")
    return rows


def raised_codes(src, constants, dos_codes):
    """location name -> {(code, where)}: the error codes the statements that name the
    location raise by name."""
    found = {}
    for directory, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cc", ".h")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for statement in re.split(r"[;{}]", text):
                locations = re.findall(r"loc::(k\w+)", statement)
                codes = re.findall(r"dos::(k\w+)", statement)
                if len(set(locations)) != 1 or not codes:
                    continue
                where = os.path.relpath(path, os.path.dirname(src))
                for code in codes:
                    if code in dos_codes:
                        found.setdefault(locations[0], set()).add((dos_codes[code], where))
    return found


def faults(repository):
    constants, ranges = read_locations(os.path.join(repository, "src/failure/locations.h"))
    with open(os.path.join(repository, "src/failure/run_failure.h"), encoding="utf-8") as f:
        dos_codes = {name: int(n) for name, n in DOS_CODE.findall(f.read())}
    man = os.path.join(repository, "man/netbaler.1")
    rows = read_rows(man)
    found = []
    for name, number in sorted(constants.items(), key=lambda item: item[1]):
        covering = [row for row in rows if row.covers(number)]
        if not covering:
            found.append(f"{name} = {number}: no row of the Locations table in man/netbaler.1")
            continue
        want = phase_of(number, ranges)
        for row in covering:
            if row.phase.lower() != want.lower():
                found.append(f"{name} = {number}: man/netbaler.1 row '{row.field}' says phase "
                             f"'{row.phase}', the location is in '{want}'")
    numbers = set(constants.values())
    for row in rows:
        found += [f"man/netbaler.1 row '{row.field}': {n} is no location of locations.h"
                  for n in sorted(row.numbers - numbers)]
        found += [f"man/netbaler.1 row '{row.field}': no location in {a}-{b}"
                  for a, b in row.ranges if not any(a <= n <= b for n in numbers)]
    for name, codes in sorted(raised_codes(os.path.join(repository, "src"), constants,
                                           dos_codes).items()):
        if name not in constants:
            continue
        named = set().union(*[row.codes() for row in rows if row.covers(constants[name])])
        for code, where in sorted(codes):
            if code not in named:
                found.append(f"{name} = {constants[name]}: {where} raises error {code} there, "
                             f"which its row of man/netbaler.1 does not name")
    return found, constants, rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repository = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                                 else os.path.join(here, "..", ".."))
    try:
        found, constants, rows = faults(repository)
    except (OSError, ValueError, StopIteration) as error:
        print(f"diagnostics_check: cannot read the tables: {error!r}")
        return 1
    for fault in found:
        print(fault)
    print(f"diagnostics_check: {len(constants)} locations, {len(rows)} rows of DIAGNOSTICS, "
          + (f"{len(found)} faults" if found else "all documented"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
