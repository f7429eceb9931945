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
wrapper around rustc, the C++ compiler and the archiver to split it into steps, each C++ unit
with the sources it holds. `--base` builds another commit beside the working tree, the runs of
the two alternating, so that both see the same machine. `--cores` runs everything on that many
CPUs and gives cargo as many jobs, as on a CI runner. `--instructions` counts each C++ unit's
instructions under cachegrind, which repeat where times do not. `--headers` adds what each
standard header and each source costs the C++ compiler.

    python3 bench/compile/clean_build.py              # c++ and clang++, 5 runs each
    python3 bench/compile/clean_build.py --runs 9 --cxx g++ --settings "from a registry"
    python3 bench/compile/clean_build.py --base a4c90b5 --cores 2 --instructions --cxx c++ \
        --settings "from a registry"
    python3 bench/compile/clean_build.py --headers --cxx c++ --settings ""
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import resource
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
# For the C++ compiler, <what> is the path of the file it compiles.
WRAPPER = r"""#!/bin/sh
tool=$1
shift
what=
prev=
for arg in "$@"; do
  case $prev in
    --crate-name) what=$arg ;;
    -c) what=$arg ;;
  esac
  prev=$arg
done
start=$(date +%s%N)
"$@"
status=$?
end=$(date +%s%N)
echo "$tool ${what:-$(basename "$1")} $start $end" >> "$X690_BUILD_LOG"
if [ "$tool" = cxx ]; then
  # The compiler's command and directory, for counting its instructions afterwards.
  { pwd; printf '%s\0' "$@"; } > "$X690_BUILD_LOG.cxx.$start"
fi
exit $status
"""



def build_flags(crate_dir):
    """The flags the build script of `crate_dir` gives a GCC-style compiler by default, in its
    order, as the `GNU` table of build_script/family.rs declares them: the defaults, then the
    required flags. A checkout from before the families has them as constants in flags.rs."""
    family = crate_dir / "build_script" / "family.rs"
    if not family.exists():
        text = (crate_dir / "build_script" / "flags.rs").read_text()
        flags = []
        for name in ("DEFAULT_FLAGS", "INCLUDE_FLAGS", "REQUIRED_FLAGS"):
            declared = re.search(rf"const {name}: \[&str; \d+\] = \[(.*?)\];", text, re.S)
            flags += re.findall(r'"([^"]*)"', declared.group(1))
        return flags
    table = re.search(r"pub const GNU: Family = Family \{(.*?)\n\};", family.read_text(), re.S)
    flags = []
    for name in ("default_flags", "required_flags"):
        declared = re.search(rf"\b{name}: &\[(.*?)\],", table.group(1), re.S)
        flags += re.findall(r'"([^"]*)"', declared.group(1))
        # The crate root after the defaults, as the build script names it; here the sources are
        # compiled from there.
        include = re.search(r'\binclude: "([^"]*)",', table.group(1))
        if name == "default_flags" and include:
            flags.append(include.group(1) + ".")
    return flags


def write_dependent(root, requirement):
    (root / "src").mkdir(parents=True)
    (root / "Cargo.toml").write_text(
        '[package]\nname = "dependent"\nversion = "0.0.0"\nedition = "2021"\n'
        f"[dependencies]\nx690-literals = {requirement}\n[workspace]\n"
    )
    source = "pub const OID: [u8; 1] = x690_literals::encode_oid!(2.5);\n"
    (root / "src" / "lib.rs").write_text(source)
    return root


def write_registry_dependent(work, crate_dir, env):
    """A user crate that gets x690-literals the way crates.io hands it out: the packaged files,
    unpacked into a directory source that stands in for the registry."""
    target = work / "package"
    subprocess.run(
        ["cargo", "package", "--offline", "--allow-dirty", "--no-verify", "-q"],
        cwd=crate_dir,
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


def checkout(root, commit):
    """The files of `commit`, unpacked into `root`, a new directory (no worktree, no index)."""
    root.mkdir(parents=True)
    archive = subprocess.run(
        ["git", "archive", commit], cwd=REPO, stdout=subprocess.PIPE, check=True
    ).stdout
    subprocess.run(["tar", "-x", "-C", str(root)], input=archive, check=True)
    return root


def trees(work, env, crate_dirs):
    """Per tree (label, crate directory): each setting as (where cargo runs, its arguments)."""
    result = []
    for index, (label, crate_dir) in enumerate(crate_dirs):
        tree_work = work / f"tree-{index}"
        tree_work.mkdir()
        settings = {
            "from a registry": (write_registry_dependent(tree_work, crate_dir, env), []),
            "as a path dependency": (
                write_dependent(tree_work / "dependent", f'{{ path = "{crate_dir}" }}'),
                [],
            ),
            "crate itself": (crate_dir, ["-p", "x690-literals", "--lib"]),
        }
        for cwd, _ in settings.values():
            if cwd != crate_dir:
                subprocess.run(
                    ["cargo", "generate-lockfile", "--offline", "-q"], cwd=cwd, env=env, check=True
                )
        result.append((label, tree_work, settings))
    return result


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


def unit_name(path):
    """A C++ unit's name, and for a unit build.rs generated, the sources it includes."""
    path = Path(path)
    name = path.name
    if name.startswith("x690_core_") and path.exists():
        included = re.findall(r'#include "([^"]+)"', path.read_text())
        name += " (" + " ".join(Path(source).stem for source in included) + ")"
    return name


def steps(log, origin):
    """The instrumented run's steps as (label, start s, end s) from the cargo start, and the C++
    units as (name, start s, end s)."""
    events = []
    for line in log.read_text().splitlines():
        tool, what, start, end = line.split()
        # perf_counter and the wall clock differ by a constant, taken at the cargo start.
        events.append((tool, what, int(start) / 1e9 - origin, int(end) / 1e9 - origin))
    rows = []
    labels = {
        "build_script_build": "rustc build.rs",
        "x690_literals": "rustc lib (+link)",
        "dependent": "rustc user crate",
    }
    for tool, what, start, end in events:
        if tool == "rustc" and what in labels:
            rows.append((labels[what], start, end))
    cxx = [(unit_name(e[1]), e[2], e[3]) for e in events if e[0] == "cxx"]
    if cxx:
        rows.append(("C++ units, in parallel", min(e[1] for e in cxx), max(e[2] for e in cxx)))
    rows += [("ar", e[2], e[3]) for e in events if e[0] == "ar"]
    return sorted(rows, key=lambda row: row[1]), cxx


def unit_instructions(log):
    """Each C++ unit of the instrumented build compiled again under cachegrind, all at once: the
    instructions of every process of its compilation, which repeat from run to run."""
    commands = sorted(log.parent.glob(log.name + ".cxx.*"))

    def count(saved):
        cwd, args = saved.read_bytes().split(b"\n", 1)
        args = [arg.decode() for arg in args.split(b"\0")[:-1]]
        out = saved.parent / f"{saved.name}.cg"
        subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--trace-children=yes",
             f"--cachegrind-out-file={out}.%p", *args],
            cwd=cwd.decode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
        )
        total = 0
        for counts in saved.parent.glob(out.name + ".*"):
            for line in counts.read_text().splitlines():
                if line.startswith("summary:"):
                    total += int(line.split()[1])
        return unit_name(args[args.index("-c") + 1]), total

    with concurrent.futures.ThreadPoolExecutor(len(commands) or 1) as pool:
        return list(pool.map(count, commands))


def instrumented(work, wrapper, env, cxx, tag, setting, instructions):
    log = work / f"{tag}.log"
    log.write_text("")
    traced = dict(
        env,
        X690_BUILD_LOG=str(log),
        RUSTC_WRAPPER=str(wrapper) + "-rustc",
        CXX=f"{wrapper} cxx {cxx}",
        AR=f"{wrapper}-ar",
    )
    target = work / f"{tag}-traced"
    total, origin = cargo_build(traced, target, setting)
    origin = time.time() - (time.perf_counter() - origin)
    rows, units = steps(log, origin)
    print(f"    one instrumented build, {total:.3f} s (seconds from the cargo start):")
    for step, start, end in rows:
        print(f"      {step:<24}{start:>7.3f} -> {end:>6.3f}  {end - start:>6.3f}")
    cpu = sum(end - start for _, start, end in units)
    print(f"      C++ units: {len(units)}, {cpu:.3f} s added up; each, slowest first:")
    for name, start, end in sorted(units, key=lambda unit: unit[1] - unit[2]):
        print(f"        {end - start:.3f}  {name}")
    if instructions:
        counts = unit_instructions(work / f"{tag}.log")
        total = sum(count for _, count in counts)
        print(f"      C++ units by instructions (cachegrind), {total / 1e9:.3f} G added up:")
        for name, count in sorted(counts, key=lambda unit: -unit[1]):
            print(f"        {count / 1e9:.3f} G  {name}")


def measure(work, wrapper, base, trees, label, cxx, runs, instructions):
    env = dict(base, CXX=cxx)
    tag = f"{label.replace(' ', '-')}-{cxx}"
    for _, tree_work, settings in trees:
        cargo_build(env, tree_work / "warm", settings[label])  # the compilers' files cached
    times = [[] for _ in trees]
    for run in range(runs):
        for index, (_, tree_work, settings) in enumerate(trees):
            target = tree_work / f"{tag}-{run}"
            times[index].append(cargo_build(env, target, settings[label])[0])
            shutil.rmtree(target, ignore_errors=True)
    alternating = ", alternating" if len(trees) > 1 else ""
    print(f"\n{label}, CXX={cxx}, {runs} builds each{alternating}:")
    for (name, _, _), taken in zip(trees, times):
        print(
            f"  {name:<14} median {statistics.median(taken):.3f} s "
            f"[{min(taken):.3f}-{max(taken):.3f}]"
        )
    if len(trees) > 1:
        ratio = statistics.median(times[-1]) / statistics.median(times[0])
        print(f"  {trees[-1][0]} / {trees[0][0]}: {ratio:.3f}")
    for name, tree_work, settings in trees:
        print(f"  {name}:")
        instrumented(tree_work, wrapper, env, cxx, tag, settings[label], instructions)


def cpu_seconds(command, cwd):
    """The CPU time (user and system) `command` and its children took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def least_cpu(command, cwd, runs):
    return min(cpu_seconds(command, cwd) for _ in range(runs))


def header_costs(work, crate_dir, cxx, runs):
    """What the C++ compiler spends on each standard header the core includes, alone, and on each
    source: its front end (-fsyntax-only) and its whole compilation."""
    sources = sorted(crate_dir.glob("src/*.cpp")) + sorted(crate_dir.glob("host/*.cpp"))
    files = sources + sorted(crate_dir.glob("src/**/*.hpp")) + sorted(crate_dir.glob("host/*.h*"))
    headers = set()
    for file in files:
        headers.update(re.findall(r"^#include <([^>]+)>", file.read_text(), re.M))
    probe = work / "probe.cpp"
    out = work / "probe.o"
    flags = build_flags(crate_dir)
    compile_probe = [cxx, *flags, "-c", str(probe), "-o", str(out)]
    probe.write_text("")
    empty = least_cpu(compile_probe, crate_dir, runs)
    print(f"\nC++ compile cost, CXX={cxx}, {' '.join(flags)}, least CPU of {runs} runs")
    print(f"  an empty file: {empty * 1000:.0f} ms; below, what each adds to it")
    print("  standard header, alone        lines    ms")
    rows = []
    for header in sorted(headers):
        probe.write_text(f"#include <{header}>\n")
        lines = subprocess.run(
            [cxx, *flags, "-E", str(probe)], cwd=crate_dir, stdout=subprocess.PIPE, check=True
        ).stdout.count(b"\n")
        rows.append((header, lines, least_cpu(compile_probe, crate_dir, runs) - empty))
    probe.write_text("".join(f"#include <{header}>\n" for header in sorted(headers)))
    lines = subprocess.run(
        [cxx, *flags, "-E", str(probe)], cwd=crate_dir, stdout=subprocess.PIPE, check=True
    ).stdout.count(b"\n")
    rows.append(("all of them", lines, least_cpu(compile_probe, crate_dir, runs) - empty))
    for header, lines, cost in rows:
        print(f"    {header:<26}{lines:>8}  {cost * 1000:>4.0f}")
    print("  source                     lines  front end ms  whole ms")
    for source in sources:
        name = str(source.relative_to(crate_dir))
        lines = subprocess.run(
            [cxx, *flags, "-E", name], cwd=crate_dir, stdout=subprocess.PIPE, check=True
        ).stdout.count(b"\n")
        front = least_cpu([cxx, *flags, "-fsyntax-only", name], crate_dir, runs) - empty
        whole = least_cpu([cxx, *flags, "-c", name, "-o", str(out)], crate_dir, runs) - empty
        print(f"    {name:<24}{lines:>8}  {front * 1000:>12.0f}  {whole * 1000:>8.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="plain builds per compiler and tree")
    parser.add_argument("--cxx", default="c++,clang++", help="C++ compilers, comma-separated")
    parser.add_argument(
        "--settings",
        default="from a registry,as a path dependency,crate itself",
        help="which of the settings to build, comma-separated",
    )
    parser.add_argument("--base", help="a commit to build beside the working tree, alternating")
    parser.add_argument(
        "--cores",
        type=int,
        help="run on this many CPUs (the first ones this process may use) with as many jobs",
    )
    parser.add_argument("--cpus", help="which CPUs --cores takes, comma-separated (2,3)")
    parser.add_argument(
        "--headers", action="store_true", help="also each standard header's and source's cost"
    )
    parser.add_argument(
        "--instructions",
        action="store_true",
        help="also the instructions of each C++ unit of the instrumented build (valgrind)",
    )
    args = parser.parse_args()

    base = {k: v for k, v in os.environ.items() if not k.startswith("CARGO_BUILD_")}
    base.pop("RUSTC_WRAPPER", None)
    cores = f"{os.cpu_count()} cores"
    if args.cores or args.cpus:
        allowed = sorted(os.sched_getaffinity(0))
        cpus = [int(cpu) for cpu in args.cpus.split(",")] if args.cpus else allowed
        cpus = cpus[: args.cores or len(cpus)]
        os.sched_setaffinity(0, cpus)  # every process started from here on inherits it
        base["CARGO_BUILD_JOBS"] = str(len(cpus))
        listed = ",".join(map(str, cpus))
        cores = f"{len(cpus)} of {os.cpu_count()} cores (CPUs {listed}), {len(cpus)} jobs"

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
        version = subprocess.check_output(["rustc", "--version"], text=True).split()[1]
        load = os.getloadavg()[0]
        print(f"rustc {version}, {cores}, load {load:.1f}; fresh target dir per build")
        crate_dirs = [("working tree", REPO)]
        if args.base:
            commit = subprocess.check_output(
                ["git", "rev-parse", "--short", args.base], cwd=REPO, text=True
            ).strip()
            crate_dirs.insert(0, (commit, checkout(work / "checkout", args.base)))
        built = trees(work, base, crate_dirs)
        for label in built[0][2]:
            if label not in args.settings.split(","):
                continue
            for cxx in args.cxx.split(","):
                measure(work, wrapper, base, built, label, cxx, args.runs, args.instructions)
        if args.headers:
            for label, crate_dir in crate_dirs:
                for cxx in args.cxx.split(","):
                    print(f"\n{label}:", end="")
                    header_costs(work, crate_dir, cxx, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
