#!/usr/bin/env python3
"""The layer check: every file of src/<folder>/ includes only headers of its own folder and of
the folders below it in the layer table of HACKING.md, and none of a folder that HACKING.md
puts side by side with it ("`arc`, `zip` and `core` are side by side"). Every folder of src/
must have a row in the table. The table is the one statement of the layers: this reads it.

    layers_check.py [REPOSITORY]     (default: the repository this script is in)

Prints every include that runs up or sideways, as file:line, and exits 1; 0 when none does.
"""

import os
import re
import sys

ROW = re.compile(r"^\|\s*`src/([A-Za-z0-9_]+)/`\s*\|")
SIDE_BY_SIDE = re.compile(r"((?:`\w+`(?:,\s*|\s+and\s+))+`\w+`)\s+are\s+side\s+by\s+side")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/[^>"]+[>"]')
SOURCES = (".cc", ".h", ".c", ".cpp", ".hpp")


def layers(hacking):
    """The folders of the layer table from the top down, and the sets of folders that sit side
    by side. Raises ValueError when the section or its table is missing."""
    with open(hacking, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## The layers\n(.*?)(?=^## )", text, re.M | re.S)
    if section is None:
        raise ValueError(f"{hacking} has no section '## The layers'")
    order = [m.group(1) for line in section.group(1).splitlines() if (m := ROW.match(line))]
    if not order:
        raise ValueError(f"{hacking}: the layer section has no table of `src/<folder>/` rows")
    flowing = " ".join(section.group(1).split())
    groups = [set(re.findall(r"`(\w+)`", m.group(1))) for m in SIDE_BY_SIDE.finditer(flowing)]
    return order, groups


def faults(repository):
    hacking = os.path.join(repository, "HACKING.md")
    order, groups = layers(hacking)
    rank = {folder: index for index, folder in enumerate(order)}
    src = os.path.join(repository, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    found = [f"src/{folder}/ has no row in the layer table of HACKING.md"
             for folder in folders if folder not in rank]
    found += [f"HACKING.md: the table names src/{folder}/, which does not exist"
              for folder in order if folder not in folders]
    for group in groups:
        found += [f"HACKING.md: `{name}`, said to be side by side, has no row in the table"
                  for name in sorted(group - set(rank))]
    for folder in folders:
        for directory, _dirs, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if name.endswith(SOURCES):
                    found += file_faults(os.path.join(directory, name), folder, rank, groups,
                                         set(folders), repository)
    return found


def file_faults(path, folder, rank, groups, folders, repository):
    found = []
    shown = os.path.relpath(path, repository)
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match is None or match.group(1) not in folders or match.group(1) == folder:
                continue
            other = match.group(1)
            if folder not in rank or other not in rank:
                continue  # reported once above, for the folder
            beside = any(folder in group and other in group for group in groups)
            if beside:
                found.append(f"{shown}:{number}: {folder} includes {other}, which is side by "
                             f"side with it: {line.strip()}")
            elif rank[other] < rank[folder]:
                found.append(f"{shown}:{number}: {folder} includes {other}, which is above it "
                             f"in the layer table: {line.strip()}")
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repository = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                                 else os.path.join(here, "..", ".."))
    try:
        found = faults(repository)
    except (OSError, ValueError) as error:
        print(f"layers_check: {error}")
        return 1
    for fault in found:
        print(fault)
    order, _groups = layers(os.path.join(repository, "HACKING.md"))
    print(f"layers_check: {len(order)} layers, "
          + (f"{len(found)} faults" if found else "no include runs up or sideways"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
