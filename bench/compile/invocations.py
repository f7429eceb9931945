#!/usr/bin/env python3
"""What encode_oid! and encode_int! add to a user's build, per invocation.

Generates crates of N constants each, once with the macros and once with the same arrays written
out by hand (computed here), and rebuilds each from clean several times, alternating, with
x690-literals built once beforehand and left cached. Two clocks per build: the whole
`cargo build` (what the user waits for) and the rustc process of the user crate alone, timed by a
RUSTC_WRAPPER. Incremental compilation is off, so every build compiles the crate from nothing.

    python3 bench/compile/invocations.py                  # N = 1,000 and 10,000, mixed macros
    python3 bench/compile/invocations.py --split          # oid-only, int-only, and the floor
    python3 bench/compile/invocations.py --bridge-opt 3   # the proc macro built at opt-level 3
    python3 bench/compile/invocations.py --instructions   # also instructions, under cachegrind
    python3 bench/compile/invocations.py --instructions --cachegrind-dir DIR
                                                          # and keep cachegrind.out.<crate> files
                                                          # there, for cg_annotate's split by function

Wall-clock figures on a shared machine move by several percent from run to run; the instruction
counts (valgrind, one run per crate, all crates at once) do not, and tell the same story.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# Times the user crates' rustc, keeping its command line for cachegrind, and lets every other
# invocation through untouched.
WRAPPER = r"""#!/bin/sh
name=
prev=
for arg in "$@"; do
  [ "$prev" = --crate-name ] && name=$arg
  prev=$arg
done
case $name in
  bench_*) ;;
  *) exec "$@" ;;
esac
printf '%s\0' "$@" > "$X690_BENCH_LOG.$name"
start=$(date +%s%N)
"$@"
status=$?
end=$(date +%s%N)
echo "$name $((end - start))" >> "$X690_BENCH_LOG"
exit $status
"""

# ---------------------------------------------------------------------------------------------
# The encodings, computed independently of the library.


def base128(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return groups[::-1]


def oid_octets(arcs, relative):
    if relative:
        return [octet for arc in arcs for octet in base128(arc)]
    return [40 * arcs[0] + arcs[1]] + [octet for arc in arcs[2:] for octet in base128(arc)]


def int_octets(value):
    return list(value.to_bytes(8, "big").lstrip(b"\0"))


def array_text(octets):
    # The same text the macros expand to, so both crates hand rustc the same tokens.
    return "[" + "".join(f"0x{octet:02x}, " for octet in octets) + "]"


# ---------------------------------------------------------------------------------------------
# Varied inputs: short and long identifiers, absolute and relative, arcs of 1 to 39 digits;
# integers of every width in every radix, with separators and suffixes.


def random_arc(rng):
    bits = rng.choice([3, 7, 7, 14, 14, 21, 28, 32, 64, 64, 100, 128])
    return rng.getrandbits(bits)


def random_oid(rng):
    relative = rng.random() < 0.25
    count = rng.randint(1, 12) if relative else rng.randint(2, 12)
    if relative:
        arcs = [random_arc(rng) for _ in range(count)]
    else:
        arcs = [rng.randint(0, 2), rng.randint(0, 39)]
        arcs += [random_arc(rng) for _ in range(count - 2)]
    text = ".".join(str(arc) for arc in arcs)
    return f"encode_oid!({'rel ' if relative else ''}{text})", oid_octets(arcs, relative)


def with_separators(digits, rng):
    if len(digits) < 4 or rng.random() < 0.5:
        return digits
    step = rng.choice([2, 3, 4])
    head = len(digits) % step or step
    parts = [digits[:head]] + [digits[i : i + step] for i in range(head, len(digits), step)]
    return "_".join(parts)


def random_int(rng):
    value = rng.getrandbits(rng.choice([0, 1, 7, 8, 16, 24, 32, 48, 63, 64]))
    radix = rng.choice(["dec", "dec", "hex", "hex", "oct", "bin"])
    if radix == "dec":
        literal = with_separators(str(value), rng)
    elif radix == "hex":
        digits = f"{value:x}"
        literal = "0x" + with_separators(digits.upper() if rng.random() < 0.3 else digits, rng)
    elif radix == "oct":
        literal = "0o" + with_separators(f"{value:o}", rng)
    else:
        literal = "0b" + with_separators(f"{value:b}", rng)
    if rng.random() < 0.3:
        literal += rng.choice(["u8", "u16", "u32", "u64", "usize", "i64", "_u64"])
    return f"encode_int!({literal})", int_octets(value)


def invocations(kind, count, seed):
    rng = random.Random(f"{kind}-{count}-{seed}")
    pick = {
        "mixed": lambda: random_oid(rng) if rng.random() < 0.5 else random_int(rng),
        "oid": lambda: random_oid(rng),
        "int": lambda: random_int(rng),
    }[kind]
    return [pick() for _ in range(count)]


# ---------------------------------------------------------------------------------------------
# The generated workspace.

# How each variant writes one constant's value. "identity" and "relex" are the floor any proc
# macro pays: a call that hands its input back, and one that renders it and lexes the text.
VALUE = {
    "x690": lambda call, octets: call,
    "arrays": lambda call, octets: array_text(octets),
    "identity": lambda call, octets: f"identity!({array_text(octets)})",
    "relex": lambda call, octets: f"relex!({array_text(octets)})",
}
USES = {
    "x690": "use x690_literals::{encode_int, encode_oid};",
    "arrays": "",
    "identity": "use floor_macros::identity;",
    "relex": "use floor_macros::relex;",
}
DEPENDENCY = {
    "x690": f'x690-literals = {{ path = "{REPO}" }}',
    "arrays": "",
    "identity": 'floor_macros = { path = "../floor_macros" }',
    "relex": 'floor_macros = { path = "../floor_macros" }',
}

FLOOR_MACROS = """use proc_macro::TokenStream;

#[proc_macro]
pub fn identity(input: TokenStream) -> TokenStream {
    input
}

#[proc_macro]
pub fn relex(input: TokenStream) -> TokenStream {
    input.to_string().parse().unwrap()
}
"""


def crate_source(items, variant):
    lines = ["#![allow(clippy::all)]", USES[variant]]
    for index, (call, octets) in enumerate(items):
        lines.append(f"pub const C{index}: &[u8] = &{VALUE[variant](call, octets)};")
    names = ", ".join(f"C{index}" for index in range(len(items)))
    lines.append(f"pub static ALL: [&[u8]; {len(items)}] = [{names}];")
    lines.append("pub fn total() -> usize { ALL.iter().map(|c| c.len()).sum() }")
    return "\n".join(lines) + "\n"


def check_source(items):
    # Fails to compile unless every expansion equals the array computed above.
    lines = [
        USES["x690"],
        "const fn same(a: &[u8], b: &[u8]) -> bool {",
        "    if a.len() != b.len() { return false; }",
        "    let mut i = 0;",
        "    while i < a.len() { if a[i] != b[i] { return false; } i += 1; }",
        "    true",
        "}",
    ]
    for call, octets in items:
        lines.append(f"const _: () = assert!(same(&{call}, &{array_text(octets)}));")
    return "\n".join(lines) + "\n"


def write_crate(root, name, source, dependency, proc_macro=False):
    crate = root / name
    (crate / "src").mkdir(parents=True)
    kind = "proc-macro = true\n" if proc_macro else ""
    (crate / "Cargo.toml").write_text(
        f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\n'
        f'[lib]\npath = "src/lib.rs"\n{kind}[dependencies]\n{dependency}\n'
    )
    (crate / "src" / "lib.rs").write_text(source)


def write_workspace(root, members, bridge_opt):
    listed = ", ".join(f'"{name}"' for name in members)
    profile = ""
    if bridge_opt is not None:
        profile = f"[profile.dev.package.x690-literals]\nopt-level = {bridge_opt}\n"
    manifest = f'[workspace]\nresolver = "2"\nmembers = [{listed}]\n{profile}'
    (root / "Cargo.toml").write_text(manifest)


class Builder:
    def __init__(self, root, cachegrind_dir=None):
        self.root = root
        self.cachegrind_dir = cachegrind_dir
        self.log = root / "rustc.log"
        wrapper = root / "time-rustc"
        wrapper.write_text(WRAPPER)
        wrapper.chmod(0o755)
        self.env = dict(os.environ)
        self.env.update(
            RUSTC_WRAPPER=str(wrapper),
            X690_BENCH_LOG=str(self.log),
            CARGO_INCREMENTAL="0",
            CARGO_TARGET_DIR=str(root / "target"),
        )

    def cargo(self, *args):
        result = subprocess.run(
            ["cargo", "build", "--offline", "-q", *args],
            cwd=self.root,
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        if result.returncode != 0:
            sys.exit(f"cargo build {' '.join(args)} failed:\n{result.stdout}")

    def rebuild(self, name):
        """(cargo wall time, rustc time) in seconds for a from-clean build of crate `name`."""
        (self.root / name / "src" / "lib.rs").touch()
        self.log.write_text("")
        start = time.perf_counter()
        self.cargo("-p", name)
        wall = time.perf_counter() - start
        entries = [line.split() for line in self.log.read_text().splitlines()]
        rustc = [int(ns) for crate, ns in entries if crate == name]
        if len(rustc) != 1:
            sys.exit(f"expected one rustc run of {name}, saw {entries}")
        return wall, rustc[0] / 1e9


    def instructions(self, name):
        """Instructions retired by the user crate's rustc, counted by cachegrind."""
        argv = (self.log.parent / f"{self.log.name}.{name}").read_bytes().split(b"\0")[:-1]
        out = "/dev/null"
        if self.cachegrind_dir:
            out = str(Path(self.cachegrind_dir).resolve() / f"cachegrind.out.{name}")
        result = subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", f"--cachegrind-out-file={out}"]
            + [arg.decode() for arg in argv],
            cwd=self.root,
            env=self.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        found = re.search(r"I\s+refs:\s+([\d,]+)", result.stderr)
        if result.returncode != 0 or not found:
            sys.exit(f"cachegrind of {name} failed:\n{result.stderr[-2000:]}")
        return int(found.group(1).replace(",", ""))


def spread(samples):
    return statistics.median(samples), min(samples), max(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--counts", default="1000,10000", help="invocations per crate")
    parser.add_argument("--runs", type=int, default=7, help="builds of each crate")
    parser.add_argument(
        "--split",
        action="store_true",
        help="also encode_oid!-only and encode_int!-only crates, and the floor of any proc macro",
    )
    parser.add_argument("--bridge-opt", help="opt-level of x690-literals in the dev profile")
    parser.add_argument(
        "--instructions", action="store_true", help="also count instructions with cachegrind"
    )
    parser.add_argument(
        "--cachegrind-dir", help="with --instructions: keep each crate's cachegrind output here"
    )
    parser.add_argument("--seed", default="1", help="seed of the generated inputs")
    parser.add_argument("--keep", action="store_true", help="keep the generated workspace")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]

    # (kind of inputs, count, variant) of every crate measured against its written-out arrays.
    measured = [("mixed", count, "x690") for count in counts]
    if args.split:
        for count in counts:
            measured += [("oid", count, "x690"), ("int", count, "x690")]
            measured += [("mixed", count, "identity"), ("mixed", count, "relex")]

    root = Path(tempfile.mkdtemp(prefix="x690-invocations-"))
    try:
        crates = {}
        for kind, count, variant in measured:
            items = invocations(kind, count, args.seed)
            for v in (variant, "arrays"):
                name = f"bench_{kind}_{count}_{v}"
                if name not in crates:
                    crates[name] = (crate_source(items, v), DEPENDENCY[v])
        write_crate(root, "floor_macros", FLOOR_MACROS, "", proc_macro=True)
        check = check_source(invocations("mixed", 1000, args.seed))
        write_crate(root, "bench_check", check, DEPENDENCY["x690"])
        for name, (source, dependency) in crates.items():
            write_crate(root, name, source, dependency)
        write_workspace(root, ["floor_macros", "bench_check", *crates], args.bridge_opt)

        if args.cachegrind_dir:
            os.makedirs(args.cachegrind_dir, exist_ok=True)
        builder = Builder(root, args.cachegrind_dir)
        print(f"workspace {root}; rustc {rustc_version()}", flush=True)
        # Builds x690-literals once and proves every expansion equals the computed array.
        builder.cargo("-p", "bench_check")
        print("1000 expansions checked against independently computed arrays", flush=True)
        builder.cargo(*(arg for name in crates for arg in ("-p", name)))  # warm-up, not measured

        bridge = f"opt-level {args.bridge_opt}" if args.bridge_opt else "dev profile default"
        print(f"\nfrom-clean builds, {args.runs} each, alternating; proc macros: {bridge}")
        print("times in seconds: median [min-max]; ratio and us/inv from the medians")
        print(
            f"{'inputs':<7}{'N':>6} {'variant':<9}{'clock':<7}{'arrays':>22}{'macros':>22}"
            f"{'ratio':>7}{'us/inv':>8}"
        )
        for kind, count, variant in measured:
            macros = f"bench_{kind}_{count}_{variant}"
            arrays = f"bench_{kind}_{count}_arrays"
            times = {macros: [], arrays: []}
            for run in range(args.runs):
                for name in (macros, arrays) if run % 2 == 0 else (arrays, macros):
                    times[name].append(builder.rebuild(name))
            for clock, label in ((1, "rustc"), (0, "cargo")):
                a = spread([t[clock] for t in times[arrays]])
                m = spread([t[clock] for t in times[macros]])
                cells = "".join(f"{x[0]:>8.3f} [{x[1]:.3f}-{x[2]:.3f}]" for x in (a, m))
                print(
                    f"{kind:<7}{count:>6} {variant:<9}{label:<7}{cells}"
                    f"{m[0] / a[0]:>7.3f}{(m[0] - a[0]) / count * 1e6:>8.1f}",
                    flush=True,
                )
        if args.instructions:
            count_instructions(builder, measured)
    finally:
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


def count_instructions(builder, measured):
    names = sorted({f"bench_{k}_{n}_{v}" for k, n, m in measured for v in (m, "arrays")})
    print(f"\ninstructions of each crate's rustc (cachegrind, {len(names)} at once)", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
        counts = dict(zip(names, pool.map(builder.instructions, names)))
    print(f"{'inputs':<7}{'N':>6} {'variant':<9}{'arrays Ginstr':>14}{'macros Ginstr':>14}"
          f"{'ratio':>7}{'kinstr/inv':>11}")
    for kind, count, variant in measured:
        a = counts[f"bench_{kind}_{count}_arrays"]
        m = counts[f"bench_{kind}_{count}_{variant}"]
        print(
            f"{kind:<7}{count:>6} {variant:<9}{a / 1e9:>14.4f}{m / 1e9:>14.4f}{m / a:>7.3f}"
            f"{(m - a) / count / 1e3:>11.1f}"
        )


def rustc_version():
    return subprocess.run(
        ["rustc", "--version"], stdout=subprocess.PIPE, text=True, check=True
    ).stdout.split()[1]


if __name__ == "__main__":
    main()
