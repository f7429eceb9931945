#!/usr/bin/env python3
"""Writes src/unicode_tables.inc from Unicode data: the XID_Start and XID_Continue range tables,
and the reserved code points, to which a later version of Unicode may give either property."""

import argparse
import os
import re
import sys

DEFAULT_INPUT = "/usr/share/unicode/DerivedCoreProperties.txt"
# Beside it, as in Unicode's own folder of data files: every code point assigned so far, with
# noncharacters, surrogates and private use, by the version that assigned it.
AGE_FILE = "DerivedAge.txt"
LAST_CODE_POINT = 0x10FFFF
PROPERTIES = (("XID_Start", "kXidStartRanges"), ("XID_Continue", "kXidContinueRanges"))
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src",
                      "unicode_tables.inc")
COLUMN_LIMIT = 100


def fail(message):
    sys.exit(f"gen_unicode_tables: {message}")


def read_version(lines, name):
    # The version lives only in the file name that the data file quotes on its first line.
    for line in lines[:5]:
        match = re.match(rf"#\s*{name}-(\d+\.\d+\.\d+)\.txt\s*$", line)
        if match:
            return match.group(1)
    fail(f"no '{name}-X.Y.Z.txt' line at the top of the input")


def merged(ranges):
    ranges = sorted(ranges)
    joined = [list(ranges[0])]
    for first, last in ranges[1:]:
        if first <= joined[-1][1] + 1:
            joined[-1][1] = max(joined[-1][1], last)
        else:
            joined.append([first, last])
    return joined


def read_ranges(lines, prop):
    ranges = []
    stated_total = None
    in_section = False
    for line in lines:
        if line.startswith("# Derived Property: "):
            in_section = line[len("# Derived Property: "):].strip() == prop
            continue
        if in_section and stated_total is None:
            match = re.match(r"# Total code points: (\d+)", line)
            if match:
                stated_total = int(match.group(1))
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        points, name = (field.strip() for field in data.split(";", 1))
        if name != prop:
            continue
        first, _, last = points.partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    if not ranges:
        fail(f"no {prop} lines in the input")
    joined = merged(ranges)
    # The file states each property's size; disagreeing means these lines were misread.
    total = sum(last - first + 1 for first, last in joined)
    if stated_total is not None and total != stated_total:
        fail(f"{prop} has {total} code points, the input says {stated_total}")
    return joined, total


def reserved_ranges(lines):
    """The code points no line of DerivedAge.txt names: neither assigned nor noncharacters."""
    assigned = []
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        first, _, last = data.split(";", 1)[0].strip().partition("..")
        assigned.append((int(first, 16), int(last or first, 16)))
    if not assigned:
        fail(f"no code points in {AGE_FILE}")
    reserved = []
    next_free = 0
    for first, last in merged(assigned):
        if first > next_free:
            reserved.append([next_free, first - 1])
        next_free = last + 1
    if next_free <= LAST_CODE_POINT:
        reserved.append([next_free, LAST_CODE_POINT])
    return reserved, sum(last - first + 1 for first, last in reserved)


def format_table(array_name, ranges):
    lines = [f"constexpr CodePointRange {array_name}[] = {{"]
    line = "   "
    for first, last in ranges:
        entry = f" {{0x{first:04X}, 0x{last:04X}}},"
        if len(line) + len(entry) > COLUMN_LIMIT:
            lines.append(line)
            line = "   "
        line += entry
    lines.append(line)
    lines.append("};")
    return lines


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as data:
            return data.read().splitlines()
    except OSError as error:
        fail(f"cannot read {path}: {error.strerror}")


def render(input_path):
    lines = read_lines(input_path)
    version = read_version(lines, "DerivedCoreProperties")
    age_lines = read_lines(os.path.join(os.path.dirname(input_path), AGE_FILE))
    age_version = read_version(age_lines, "DerivedAge")
    if age_version != version:
        fail(f"{AGE_FILE} is of Unicode {age_version}, DerivedCoreProperties.txt of {version}")
    out = [
        f"// XID_Start, XID_Continue and the reserved code points of Unicode {version} as sorted,",
        "// merged, inclusive ranges.",
        f"// Generated from DerivedCoreProperties-{version}.txt and DerivedAge-{version}.txt by",
        f"//   python3 tools/gen_unicode_tables.py {input_path}",
        "// Do not edit; regenerate instead. Included by unicode.cpp, which defines CodePointRange.",
        "// clang-format off",
    ]
    for prop, array_name in PROPERTIES:
        ranges, total = read_ranges(lines, prop)
        out.append("")
        out.append(f"// {prop}: {len(ranges)} ranges, {total} code points.")
        out.extend(format_table(array_name, ranges))
    ranges, total = reserved_ranges(age_lines)
    out.append("")
    out.append(f"// Reserved: {len(ranges)} ranges, {total} code points.")
    out.extend(format_table("kReservedRanges", ranges))
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("input", nargs="?", default=DEFAULT_INPUT,
                        help=f"DerivedCoreProperties.txt, with {AGE_FILE} beside it "
                             f"(default {DEFAULT_INPUT})")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when the committed file is not what would be written")
    args = parser.parse_args()
    text = render(args.input)
    output = os.path.normpath(OUTPUT)
    if args.check:
        try:
            with open(output, encoding="utf-8", newline="") as committed:
                current = committed.read()
        except OSError:
            current = None
        if current != text:
            print("src/unicode_tables.inc is stale; regenerate it with "
                  f"python3 tools/gen_unicode_tables.py {args.input}", file=sys.stderr)
            return 1
        return 0
    with open(output, "w", encoding="utf-8", newline="\n") as generated:
        generated.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
