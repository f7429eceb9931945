#!/usr/bin/env python3
"""What compiling the build script costs every user: rustc's instructions (cachegrind) for
`build.rs` and the modules it includes, built as cargo builds a dependency's build script.

The figure does not move with the machine's load or clock, so it compares before and after a
change exactly; pass `--git REV` to measure a commit's build script beside the checkout's.
`--limit M` fails when the checkout's build script costs more than M million instructions: a
guard against a change that makes it much dearer, which `.ci/run` runs.

    python3 bench/compile/build_script_cost.py
    python3 bench/compile/build_script_cost.py --git main --git HEAD~3
    python3 bench/compile/build_script_cost.py --limit 1000
    python3 bench/compile/build_script_cost.py --cachegrind-dir DIR  # keep the output for
                                                                     # cg_annotate's split
"""

import argparse
import re
import subprocess
import sys
import tarfile
import tempfile
from io import BytesIO
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def instructions(root, out_dir, keep=None):
    """rustc's instruction count for compiling `root/build.rs`."""
    sysroot = subprocess.check_output(["rustc", "--print", "sysroot"], text=True).strip()
    result = subprocess.run(
        ["valgrind", "--tool=cachegrind", "--cache-sim=no",
         f"--cachegrind-out-file={keep or '/dev/null'}",
         f"{sysroot}/bin/rustc", "--edition", "2021", "--crate-type", "bin",
         "-C", "embed-bitcode=no", "-C", "debuginfo=0", "-C", "opt-level=0",
         str(root / "build.rs"), "-o", str(out_dir / "build-script")],
        capture_output=True, text=True,
    )
    found = re.search(r"I\s+refs:\s+([\d,]+)", result.stderr)
    if result.returncode != 0 or not found:
        sys.exit(f"rustc under cachegrind failed for {root}:\n{result.stderr[-2000:]}")
    return int(found.group(1).replace(",", ""))


def checkout(rev, into):
    """The build script of `rev`, written under `into`."""
    archive = subprocess.run(["git", "archive", "--format=tar", rev, "build.rs", "build_script"],
                             cwd=REPO, capture_output=True, check=True).stdout
    with tarfile.open(fileobj=BytesIO(archive)) as tar:
        tar.extractall(into)
    return into


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--git", action="append", default=[], help="also measure this commit")
    parser.add_argument("--cachegrind-dir", type=Path, help="keep cachegrind.out.<name> here")
    parser.add_argument("--limit", type=int, metavar="M",
                        help="fail when the checkout's build script costs more than M million")
    args = parser.parse_args()
    checkout_count = None
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        roots = [("checkout", REPO)]
        for rev in args.git:
            roots.append((rev, checkout(rev, work / f"rev-{len(roots)}")))
        print(f"{'build script':<20} {'rustc instructions':>20}")
        for name, root in roots:
            keep = None
            if args.cachegrind_dir:
                args.cachegrind_dir.mkdir(parents=True, exist_ok=True)
                slug = re.sub(r"[^A-Za-z0-9.-]", "_", name)
                keep = args.cachegrind_dir / f"cachegrind.out.{slug}"
            count = instructions(root, work, keep)
            print(f"{name:<20} {count:>20,}  ({count / 1e6:.0f} M)")
            if name == "checkout":
                checkout_count = count
    if args.limit is not None and checkout_count > args.limit * 1e6:
        sys.exit(f"the build script costs {checkout_count / 1e6:.0f} M instructions to compile, "
                 f"more than the limit of {args.limit} M")


if __name__ == "__main__":
    main()
