#!/usr/bin/env python3
"""How one invocation's cost grows with the size of its input, through the real compiler.

For inputs of growing size, rustc expands a one-item crate and reports the time of its macro
expansion pass (`-Z time-passes`; `-Z unpretty=expanded` stops it there, before the type checking
of long arrays, which grows faster than linearly in rustc itself whether or not a macro wrote the
array). For linear growth the time rises tenfold with each tenfold step in size. The `-Z` flags
are unlocked on the stable compiler with RUSTC_BOOTSTRAP=1, for this measurement only.

    python3 bench/compile/growth.py            # median of 3 runs per size
    python3 bench/compile/growth.py --runs 5
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def dotted(count, relative):
    arcs = [(i * 2654435761) % (1 << 35) for i in range(count)]
    prefix = "rel " if relative else "1.3."
    return "x690_literals::encode_oid!(" + prefix + ".".join(map(str, arcs)) + ")"


INPUTS = [
    ("encode_oid!, absolute, arcs", lambda n: dotted(n, False), [10_000, 100_000, 1_000_000]),
    ("encode_oid!, rel, arcs", lambda n: dotted(n, True), [10_000, 100_000, 1_000_000]),
    ("encode_int!, leading zeros, digits", lambda n: f"x690_literals::encode_int!({'0' * n}5)",
     [100_000, 1_000_000, 10_000_000]),
    ("encode_int!, too large, digits", lambda n: f"x690_literals::encode_int!({'9' * n})",
     [100_000, 1_000_000, 10_000_000]),
]


def library():
    subprocess.run(["cargo", "build", "--offline", "-q", "-p", "x690-literals", "--lib"],
                   cwd=REPO, check=True)
    deps = REPO / "target" / "debug" / "deps"
    built = sorted(deps.glob("libx690_literals-*.so"), key=lambda p: p.stat().st_mtime)
    if not built:
        sys.exit("no libx690_literals-*.so in target/debug/deps")
    return deps, built[-1]


def expansion_seconds(source, work, deps, lib):
    path = work / "input.rs"
    path.write_text(source)
    command = [os.environ.get("RUSTC", "rustc"), "--edition", "2021", "--crate-type", "lib",
               "-Z", "unpretty=expanded", "-Z", "time-passes", "-L", f"dependency={deps}",
               "--extern", f"x690_literals={lib}", str(path)]
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    found = re.search(r"time:\s+([0-9.]+);.*\bmacro_expand_crate$", result.stderr, re.M)
    if not found:
        sys.exit("rustc reported no macro_expand_crate time:\n" + result.stderr[-2000:])
    return float(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3, help="runs per size")
    runs = parser.parse_args().runs
    deps, lib = library()
    print(f"{'input':36} {'size':>11} {'expansion s':>12} {'x previous':>11}")
    with tempfile.TemporaryDirectory(prefix="x690-growth-") as work:
        for label, make, sizes in INPUTS:
            previous = None
            for size in sizes:
                source = f"pub const A: &[u8] = &{make(size)};\n"
                seconds = statistics.median(
                    expansion_seconds(source, Path(work), deps, lib) for _ in range(runs))
                step = f"{seconds / previous:11.1f}" if previous else " " * 11
                print(f"{label:36} {size:>11,} {seconds:12.3f} {step}")
                previous = seconds


if __name__ == "__main__":
    main()
