#!/usr/bin/env python3
"""Fails when the core's archive holds data its code could write: a global, static or
thread-local variable, which the core must not have (each expansion's state is on its stack).

    python3 tests/core/no_writable_data.py build/default/libx690_core.a

Reads the section headers of every object with `readelf`. Writable sections that are not state
are allowed: `.data.rel.ro*` (vtables and type information, written only while the loader
relocates them) and `.data.rel.local.DW.ref.*` (the unwinder's references to type information
and the personality routine, likewise). Any other writable section of nonzero size is reported.
"""

import re
import subprocess
import sys

ALLOWED = (re.compile(r"\.data\.rel\.ro(\..*)?$"), re.compile(r"\.data\.rel\.local\.DW\.ref\..+$"))
# [Nr] Name Type Address Off Size ES Flg Lk Inf Al
SECTION = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+"
                     r"[0-9a-f]+\s+([A-Za-z]*)\s")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = subprocess.run(["readelf", "-SW", sys.argv[1]], capture_output=True, text=True,
                            check=True).stdout
    found = []
    # The sections read of each object: none read means readelf's layout is not the one SECTION
    # reads, and the object would pass unchecked.
    sections = {}
    current = None
    for line in output.splitlines():
        if line.startswith("File: "):
            current = line[len("File: "):]
            sections[current] = 0
            continue
        match = SECTION.match(line)
        if not match:
            continue
        sections[current] += 1
        name, _, size, flags = match.groups()
        if "W" in flags and int(size, 16) > 0 and not any(a.match(name) for a in ALLOWED):
            found.append(f"{current}: {name}, {int(size, 16)} bytes")
    if not sections:
        sys.exit(f"no objects in {sys.argv[1]}")
    unread = [name for name, count in sections.items() if count == 0]
    if unread:
        sys.exit("no section header read of " + ", ".join(unread) +
                 "; readelf -SW lays them out otherwise than this script reads")
    if found:
        sys.exit("writable data in the core, which must keep no global state:\n  " +
                 "\n  ".join(found))
    print(f"{len(sections)} objects, no writable data")


if __name__ == "__main__":
    main()
