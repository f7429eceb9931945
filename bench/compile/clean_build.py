#!/usr/bin/env python3
"""How long x690-literals takes to build from nothing, and where that time goes.

Each run is `cargo build --offline` into a fresh CARGO_TARGET_DIR, build script included, with
cargo's defaults, in three settings:
  - from a registry: a one-line user crate depending on the packaged crate (`cargo package`) as
    crates.io would serve it, here through a local directory source. This is what users wait for:
    a host unit under the build-override profile, no debuginfo, no incremental state;
  - as a path dependency: the same user crate naming this checkout by path, which cargo builds
    incrementally, as a workspace member;
  - the crate itself (`cargo build --lib` here): a root unit, incremental and with debuginfo.
Plain runs give the figure a user waits for; one instrumented run per setting puts a timing
wrapper around rustc, the C++ compiler and the archiver to split it into steps. Both C++
compilers.

    python3 bench/compile/clean_build.py              # c++ and clang++, 5 runs each
    python3 bench/compile/clean_build.py --runs 9 --cxx g++ --settings "from a registry"
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# Logs "<tool> <what> <start ns> <end ns>" for every command it runs, then passes on its status.
WRAPPER = r"""#!/bin/sh
tool=$1
shift
what=
prev=
for arg in "$@"; do
  case $prev in
    --crate-name) what=$arg ;;
    -c) what=$(basename "$arg") ;;
  esac
  prev=$arg
done
start=$(date +%s%N)
"$@"
status=$?
end=$(date +%s%N)
echo "$tool ${what:-$(basename "$1")} $start $end" >> "$X690_BUILD_LOG"
exit $status
"""


def write_dependent(root, requirement):
    (root / "src").mkdir(parents=True)
    (root / "Cargo.toml").write_text(
        '[package]\nname = "dependent"\nversion = "0.0.0"\nedition = "2021"\n'
        f"[dependencies]\nx690-literals = {requirement}\n[workspace]\n"
    )
    source = "pub const OID: [u8; 1] = x690_literals::encode_oid!(2.5);\n"
    (root / "src" / "lib.rs").write_text(source)
    return root


def write_registry_dependent(work, env):
    """A user crate that gets x690-literals the way crates.io hands it out: the packaged files,
    unpacked into a directory source that stands in for the registry."""
    target = work / "package"
    subprocess.run(
        ["cargo", "package", "--offline", "--allow-dirty", "--no-verify", "-q"],
        cwd=REPO,
        env=dict(env, CARGO_TARGET_DIR=str(target)),
        check=True,
    )
    (crate,) = (target / "package").glob("x690-literals-*.crate")
    vendor = work / "vendor"
    vendor.mkdir()
    with tarfile.open(crate) as archive:
        archive.extractall(vendor)
    unpacked = vendor / crate.name[: -len(".crate")]
    checksum = hashlib.sha256(crate.read_bytes()).hexdigest()
    (unpacked / ".cargo-checksum.json").write_text(f'{{"files":{{}},"package":"{checksum}"}}')
    version = unpacked.name[len("x690-literals-") :]
    root = write_dependent(work / "registry-dependent", f'"={version}"')
    (root / ".cargo").mkdir()
    (root / ".cargo" / "config.toml").write_text(
        '[source.crates-io]\nreplace-with = "unpacked"\n'
        f'[source.unpacked]\ndirectory = "{vendor}"\n'
    )
    return root


def cargo_build(env, target, setting):
    cwd, args = setting
    env = dict(env, CARGO_TARGET_DIR=str(target))
    start = time.perf_counter()
    result = subprocess.run(
        ["cargo", "build", "--offline", "--locked", "-q", *args],
        cwd=cwd,
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"cargo build failed:\n{result.stdout}")
    return elapsed, start


def steps(log, origin):
    """The instrumented run's steps as (label, start s, end s) from the cargo start."""
    events = []
    for line in log.read_text().splitlines():
        tool, what, start, end = line.split()
        # perf_counter and the wall clock differ by a constant, taken at the cargo start.
        events.append((tool, what, int(start) / 1e9 - origin, int(end) / 1e9 - origin))
    rows = []
    for tool, what, start, end in events:
        labels = {
            "build_script_build": "rustc build.rs",
            "x690_literals": "rustc lib (+link)",
            "dependent": "rustc user crate",
        }
        if tool == "rustc" and what in labels:
            rows.append((labels[what], start, end))
    cxx = [e for e in events if e[0] == "cxx"]
    if cxx:
        rows.append(("C++ TUs, in parallel", min(e[2] for e in cxx), max(e[3] for e in cxx)))
    rows += [("ar", e[2], e[3]) for e in events if e[0] == "ar"]
    return sorted(rows, key=lambda row: row[1]), cxx


def measure(work, wrapper, base, label, setting, cxx, runs):
    env = dict(base, CXX=cxx)
    tag = f"{label.replace(' ', '-')}-{cxx}"
    cargo_build(env, work / "warm", setting)  # the compilers' files into the page cache
    times = [cargo_build(env, work / f"{tag}-{run}", setting)[0] for run in range(runs)]
    print(
        f"\n{label}, CXX={cxx}: median {statistics.median(times):.3f} s over {runs} builds "
        f"[{min(times):.3f}-{max(times):.3f}]"
    )

    log = work / f"{tag}.log"
    log.write_text("")
    traced = dict(
        env,
        X690_BUILD_LOG=str(log),
        RUSTC_WRAPPER=str(wrapper) + "-rustc",
        CXX=f"{wrapper} cxx {cxx}",
        AR=f"{wrapper}-ar",
    )
    total, origin = cargo_build(traced, work / f"{tag}-traced", setting)
    origin = time.time() - (time.perf_counter() - origin)
    rows, tus = steps(log, origin)
    print(f"  one instrumented build, {total:.3f} s (seconds from the cargo start):")
    for step, start, end in rows:
        print(f"    {step:<22}{start:>7.3f} -> {end:>6.3f}  {end - start:>6.3f}")
    cpu = sum(e[3] - e[2] for e in tus)
    slow = sorted(tus, key=lambda e: e[2] - e[3])
    print(
        f"    C++ TUs: {len(tus)}, {cpu:.3f} s added up; slowest: "
        + ", ".join(f"{e[1]} {e[3] - e[2]:.3f}" for e in slow[:4])
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="plain builds per compiler")
    parser.add_argument("--cxx", default="c++,clang++", help="C++ compilers, comma-separated")
    parser.add_argument(
        "--settings",
        default="from a registry,as a path dependency,crate itself",
        help="which of the settings to build, comma-separated",
    )
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="x690-clean-build-"))
    try:
        wrapper = work / "time-step"
        wrapper.write_text(WRAPPER)
        wrapper.chmod(0o755)
        for tool, argv0 in (("rustc", ""), ("ar", "ar ")):
            # RUSTC_WRAPPER and AR each name one program: a two-line shim names the tool.
            shim = work / f"time-step-{tool}"
            shim.write_text(f'#!/bin/sh\nexec "{wrapper}" {tool} {argv0}"$@"\n')
            shim.chmod(0o755)
        base = {k: v for k, v in os.environ.items() if not k.startswith("CARGO_BUILD_")}
        base.pop("RUSTC_WRAPPER", None)
        version = subprocess.check_output(["rustc", "--version"], text=True).split()[1]
        print(f"rustc {version}, {os.cpu_count()} cores; fresh target dir per build")
        # Each setting: where cargo runs, and what it is asked to build.
        settings = {
            "from a registry": (write_registry_dependent(work, base), []),
            "as a path dependency": (write_dependent(work / "dependent", f'{{ path = "{REPO}" }}'), []),
            "crate itself": (REPO, ["-p", "x690-literals", "--lib"]),
        }
        for cwd, _ in settings.values():
            if cwd != REPO:
                subprocess.run(
                    ["cargo", "generate-lockfile", "--offline", "-q"], cwd=cwd, env=base, check=True
                )
        for label, setting in settings.items():
            if label not in args.settings.split(","):
                continue
            for cxx in args.cxx.split(","):
                measure(work, wrapper, base, label, setting, cxx, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
