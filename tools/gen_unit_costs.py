#!/usr/bin/env python3
"""Writes build_script/unit_costs.rs, what each C++ source costs the unit it is compiled in.

When cargo grants fewer jobs than there are sources, build.rs groups the sources into that many
translation units, and the build waits for the slowest one. Every unit parses the headers once;
what a source adds on top of them is mostly code generation, which neither its size nor its line
count tells. So each source is measured: the instructions the compiler executes (cachegrind,
which gives the same count from run to run where the clock does not) for a file that includes
every header of the crate and then the source, less those for the headers alone. The compiler is
run as build.rs runs it by default, from the crate root.

    python3 tools/gen_unit_costs.py            # measure and rewrite the table
    python3 tools/gen_unit_costs.py --check    # measure, and fail if the table is out of date

--check fails when the table does not name exactly the sources there are, or when one source's
measured cost is off its entry by more than a quarter (a count moves by well under 1% between
runs, so only an edit does that); smaller drift does not change which unit a source goes to.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
OUTPUT = ROOT / "build_script" / "unit_costs.rs"
SOURCE_DIRS = ("src", "host")


def build_flags(root=ROOT):
    """The flags build.rs gives a GCC-style compiler by default, in its order, as the `GNU` table
    of build_script/family.rs declares them: the defaults, then the required flags. A checkout
    from before the families (clean_build.py --base) has them as constants in flags.rs."""
    if not (root / "build_script" / "family.rs").exists():
        return flags_before_families(root)
    text = (root / "build_script" / "family.rs").read_text()
    table = re.search(r"pub const GNU: Family = Family \{(.*?)\n\};", text, re.S)
    if table is None:
        fail("no `pub const GNU: Family` in build_script/family.rs")
    flags = []
    for name in ("default_flags", "required_flags"):
        declared = re.search(rf"\b{name}: &\[(.*?)\],", table.group(1), re.S)
        if declared is None:
            fail(f"no {name} in the GNU table of build_script/family.rs")
        flags += re.findall(r'"([^"]*)"', declared.group(1))
    return flags


def flags_before_families(root):
    text = (root / "build_script" / "flags.rs").read_text()
    flags = []
    for name in ("DEFAULT_FLAGS", "INCLUDE_FLAGS", "REQUIRED_FLAGS"):
        declared = re.search(rf"const {name}: \[&str; \d+\] = \[(.*?)\];", text, re.S)
        if declared is None:
            fail(f"no {name} in build_script/flags.rs")
        flags += re.findall(r'"([^"]*)"', declared.group(1))
    return flags


TOLERANCE = 0.25


def fail(message):
    sys.exit(f"gen_unit_costs: {message}")


def sources():
    """The sources build.rs compiles, in its order: paths from the crate root, sorted."""
    return sorted(f"{d}/{p.name}" for d in SOURCE_DIRS for p in (ROOT / d).glob("*.cpp"))


def headers():
    found = []
    for d in SOURCE_DIRS:
        found += [f"{d}/{p.name}" for p in (ROOT / d).iterdir() if p.suffix in (".h", ".hpp")]
    return sorted(found)


def instructions(cxx, unit, work):
    """The instructions every process of one compilation of `unit` executes."""
    name = Path(unit).stem
    out = work / f"{name}.cg.%p"
    valgrind = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--trace-children=yes"]
    subprocess.run(
        [*valgrind, f"--cachegrind-out-file={out}", cxx, *build_flags(), "-c", str(unit), "-o",
         str(work / f"{name}.o")],
        cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
    )
    total = 0
    for counts in work.glob(f"{name}.cg.*"):
        for line in counts.read_text().splitlines():
            if line.startswith("summary:"):
                total += int(line.split()[1])
    return total


def measure(cxx, jobs):
    """Millions of instructions each source adds to a unit that has parsed every header."""
    if shutil.which("valgrind") is None:
        fail("needs valgrind (cachegrind) to count the compiler's instructions")
    work = Path(tempfile.mkdtemp(prefix="x690-unit-costs-"))
    try:
        prelude = "".join(f'#include "{header}"\n' for header in headers())
        units = {"": work / "headers.cpp"}
        units[""].write_text(prelude)
        for source in sources():
            unit = work / (source.replace("/", "_"))
            unit.write_text(f'{prelude}#include "{source}"\n')
            units[source] = unit
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            counted = pool.map(lambda unit: instructions(cxx, unit, work), units.values())
            counts = dict(zip(units, counted))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    base = counts.pop("")
    return {source: max(1, round((count - base) / 1e6)) for source, count in counts.items()}


def render(costs, cxx):
    version = subprocess.run([cxx, "--version"], stdout=subprocess.PIPE, text=True, check=True)
    compiler = version.stdout.splitlines()[0]
    lines = [
        "// Generated by tools/gen_unit_costs.py; run it again after changing a C++ source.",
        "",
        "/// What each source adds to a translation unit that has parsed every header of the "
        "crate,",
        "/// in millions of instructions of the compiler at build.rs's default flags, measured "
        "with",
        f"/// {compiler}.",
        f"pub const UNIT_COSTS: [(&str, u64); {len(costs)}] = [",
    ]
    lines += [f'    ("{source}", {cost}),' for source, cost in costs.items()]
    lines += ["];", ""]
    return "\n".join(lines)


def committed():
    """The table's entries as written in the committed file."""
    entries = {}
    for line in OUTPUT.read_text().splitlines():
        line = line.strip()
        if line.startswith('("'):
            name, cost = line[2:].rstrip("),").split('", ')
            entries[name] = int(cost)
    return entries


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail if the table is out of date")
    parser.add_argument("--cxx", default="c++", help="the C++ compiler to measure")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()
    costs = measure(args.cxx, args.jobs)
    if not args.check:
        OUTPUT.write_text(render(costs, args.cxx))
        return
    table = committed()
    stale = []
    if list(table) != list(costs):
        stale.append(f"the table names {sorted(table)}, the sources are {list(costs)}")
    for source, cost in costs.items():
        entry = table.get(source)
        if entry is not None and abs(cost - entry) > TOLERANCE * entry:
            stale.append(f"{source} costs {cost}, the table says {entry}")
    if stale:
        fail("build_script/unit_costs.rs is out of date (run tools/gen_unit_costs.py): "
             + "; ".join(stale))
    print(f"gen_unit_costs: build_script/unit_costs.rs is within {TOLERANCE:.0%} of every source")


if __name__ == "__main__":
    main()
