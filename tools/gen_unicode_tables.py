#!/usr/bin/env python3
"""Writes src/unicode_tables.inc, the XID_Start and XID_Continue range tables, from Unicode data."""

import argparse
import os
import re
import sys

DEFAULT_INPUT = "/usr/share/unicode/DerivedCoreProperties.txt"
PROPERTIES = (("XID_Start", "kXidStartRanges"), ("XID_Continue", "kXidContinueRanges"))
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src",
                      "unicode_tables.inc")
COLUMN_LIMIT = 100


def fail(message):
    sys.exit(f"gen_unicode_tables: {message}")


def read_version(lines):
    # The version lives only in the file name that the data file quotes on its first line.
    for line in lines[:5]:
        match = re.match(r"#\s*DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt\s*$", line)
        if match:
            return match.group(1)
    fail("no 'DerivedCoreProperties-X.Y.Z.txt' line at the top of the input")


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
    ranges.sort()
    merged = [list(ranges[0])]
    for first, last in ranges[1:]:
        if first <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], last)
        else:
            merged.append([first, last])
    # The file states each property's size; disagreeing means these lines were misread.
    total = sum(last - first + 1 for first, last in merged)
    if stated_total is not None and total != stated_total:
        fail(f"{prop} has {total} code points, the input says {stated_total}")
    return merged, total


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


def render(input_path):
    try:
        with open(input_path, encoding="utf-8") as data:
            lines = data.read().splitlines()
    except OSError as error:
        fail(f"cannot read {input_path}: {error.strerror}")
    version = read_version(lines)
    out = [
        f"// XID_Start and XID_Continue of Unicode {version} as sorted, merged, inclusive ranges.",
        f"// Generated from DerivedCoreProperties-{version}.txt by",
        f"//   python3 tools/gen_unicode_tables.py {input_path}",
        "// Do not edit; regenerate instead. Included by unicode.cpp, which defines CodePointRange.",
        "// clang-format off",
    ]
    for prop, array_name in PROPERTIES:
        ranges, total = read_ranges(lines, prop)
        out.append("")
        out.append(f"// {prop}: {len(ranges)} ranges, {total} code points.")
        out.extend(format_table(array_name, ranges))
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("input", nargs="?", default=DEFAULT_INPUT,
                        help=f"DerivedCoreProperties.txt (default {DEFAULT_INPUT})")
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
