#!/usr/bin/env python3
"""Makes each change below to host/x690_host.h alone, in a scratch clone, and shows what catches it.

Each change edits the header and nothing else, as someone who forgot the Rust mirror would. Three
checks run on the clone after each: the committed mirror against the header
(`tools/gen_host_abi.py --check`, a CTest test and a cargo test); the C++ build of the host view
and the entry points, which include the layouts generated with the mirror; and the Rust host
type-checked against the mirror regenerated from the changed header, as by someone who ran the
generator but changed no code. A change that none catches makes the script exit 1. The unchanged
clone must pass all three, or nothing below means anything.

    python3 tests/header_changes_caught.py            # the committed HEAD of this repository
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
HEADER = os.path.join("host", "x690_host.h")
BUILT = (os.path.join("host", "host.cpp"), os.path.join("src", "entry_points.cpp"))


def replace(old, new):
    def change(text):
        if old not in text:
            sys.exit(f"header_changes_caught: the header no longer has {old!r}")
        return text.replace(old, new, 1)
    return change


def move_operation(name, before):
    """Moves the declaration of the operation `name`, with its comment, in front of `before`."""
    def change(text):
        declaration = re.compile(r"\n((?:  /\*(?:[^*]|\*(?!/))*\*/\n)?  x690_status \(\*" + name +
                                 r"\)\([^;]*;\n)")
        moved = declaration.search(text)
        if not moved:
            sys.exit(f"header_changes_caught: no operation {name}")
        text = text[:moved.start()] + "\n" + text[moved.end():]
        target = declaration.pattern.replace(name, before)
        anchor = re.search(target, text)
        return text[:anchor.start()] + "\n" + moved.group(1) + text[anchor.start() + 1:]
    return change


CHANGES = (
    ("x690_str.len made uint32_t", replace("  size_t len;", "  uint32_t len;")),
    ("make_stream's count made uint32_t",
     replace("const x690_tree* trees, size_t count,", "const x690_tree* trees, uint32_t count,")),
    ("make_punct's punct and spacing swapped",
     replace("uint32_t punct, x690_spacing spacing,", "x690_spacing spacing, uint32_t punct,")),
    ("make_group's delimiter and contents swapped",
     replace("x690_delimiter delimiter, x690_stream contents,",
             "x690_stream contents, x690_delimiter delimiter,")),
    ("a new status written with two spaces",
     replace("#define X690_VERSION_MISMATCH 6u\n",
             "#define X690_VERSION_MISMATCH 6u\n#define  X690_TIMED_OUT 7u\n")),
    ("a status renumbered", replace("#define X690_BAD_HANDLE 2u", "#define X690_BAD_HANDLE 7u")),
    ("two statuses given one number",
     replace("#define X690_BAD_HANDLE 2u", "#define X690_BAD_HANDLE 1u")),
    ("a delimiter renumbered",
     replace("#define X690_DELIM_BRACKET 3u", "#define X690_DELIM_BRACKET 5u")),
    ("a token kind renumbered", replace("#define X690_TREE_PUNCT 3u", "#define X690_TREE_PUNCT 6u")),
    ("an operation moved in the table (fail before make_stream)",
     move_operation("fail", "make_stream")),
    ("an operation moved, in the table and in X690_HOST_OPERATIONS",
     lambda text: move_operation("fail", "make_stream")(text).replace(
         "  F(make_stream)                \\\n  F(fail)",
         "  F(fail)                       \\\n  F(make_stream)")),
    ("a field of x690_token moved (punct after spacing)",
     replace("  uint32_t punct;\n  x690_spacing spacing;", "  x690_spacing spacing;\n  uint32_t punct;")),
    ("the version changed",
     replace("#define X690_HOST_ABI_VERSION 2u", "#define X690_HOST_ABI_VERSION 3u")),
)


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, check=False)
    output = (result.stdout + result.stderr).strip().splitlines()
    first = next((line for line in output if "error" in line), output[0] if output else "")
    return result.returncode == 0, first.strip()


def checks(clone):
    """(passed, first line of error) of --check, of the C++ build and of the Rust build."""
    check = run([sys.executable, "tools/gen_host_abi.py", "--check"], clone)
    compiler = os.environ.get("CXX", "c++")
    cpp = (True, "")
    for source in BUILT:
        ok, line = run([compiler, "-std=c++17", "-fsyntax-only", "-I.", source], clone)
        if not ok and cpp[0]:
            cpp = (False, f"{source}: {line}")
    rust = rust_build(clone)
    return check, cpp, rust


def rust_build(clone):
    """The crate's Rust type-checked (no build script, nothing linked) against the mirror
    regenerated from the clone's header; every other file is put back as committed afterwards."""
    path = os.path.join(clone, HEADER)
    with open(path, encoding="utf-8") as f:
        header = f.read()
    try:
        generated, line = run([sys.executable, "tools/gen_host_abi.py"], clone)
        if not generated:
            return False, f"the generator stops: {line}"
        metadata = os.path.join(clone, os.pardir, "check.rmeta")
        return run(["rustc", "--edition", "2021", "--crate-type", "proc-macro", "--extern",
                    "proc_macro", "--emit=metadata", "-o", metadata, "src/lib.rs"], clone)
    finally:
        subprocess.run(["git", "checkout", "-q", "--", "."], cwd=clone, check=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(header)


LABELS = ("--check", "C++ build", "Rust build")


def summary(results):
    return ", ".join(f"{label} {'passes' if ok else 'CAUGHT'}"
                     for label, (ok, _) in zip(LABELS, results))


def main():
    with tempfile.TemporaryDirectory(prefix="x690-header-changes-") as scratch:
        clone = os.path.join(scratch, "clone")
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", ROOT, clone], check=True)
        path = os.path.join(clone, HEADER)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        results = checks(clone)
        print(f"unchanged header: {summary(results)}")
        if not all(ok for ok, _ in results):
            print("\n".join(f"  {line}" for ok, line in results if not ok))
            sys.exit("header_changes_caught: the unchanged clone must pass every check")
        missed = []
        for name, change in CHANGES:
            changed = change(original)
            if changed == original:
                sys.exit(f"header_changes_caught: '{name}' changes nothing")
            with open(path, "w", encoding="utf-8") as f:
                f.write(changed)
            results = checks(clone)
            print(f"{name}: {summary(results)}")
            for label, (ok, line) in zip(LABELS, results):
                if not ok:
                    print(f"  {label}: {line}")
            if all(ok for ok, _ in results):
                missed.append(name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)
    if missed:
        sys.exit("header_changes_caught: not caught: " + "; ".join(missed))
    print(f"all {len(CHANGES)} changes caught")


if __name__ == "__main__":
    main()
