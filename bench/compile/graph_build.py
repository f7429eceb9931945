#!/usr/bin/env python3
"""What x690-literals adds to a user's clean build among the crates it is built with.

A user crate depends on rustls 0.20 (with ring, which compiles C through the cc crate), serde
with its derive and regex, all from Debian's packaged crates, served to cargo as a directory
source in place of crates.io. It is built clean in three ways, their runs alternating so that
each sees the same machine:
  - the graph alone;
  - plus a proc-macro crate in plain Rust with no build script, invoked twice: what any
    procedural macro adds;
  - plus x690-literals, invoked twice, packaged (`cargo package`) and served from the same
    directory source as a registry would serve it.
`--base COMMIT` adds a fourth way: x690-literals as that commit has it. Each way is built on the
CPUs of `--cpus` with as many jobs, as on a CI runner, and on all the CPUs; the script prints
each way's median and the seconds it adds over the graph alone and over the plain proc macro,
by the wall clock and by the CPU time of every process of the build (which other load on the
machine moves less: a process waiting for a CPU is not charged for the wait).

`--instructions` counts, under cachegrind, every process of x690-literals' own clean build for a
one-line user crate (cargo, rustc, the build script, the C++ compiler, the archiver, the
linker), split by step, beside the plain proc macro's; with as many jobs as `--cpus` and as all
the CPUs, since the build script's work follows the jobs it is given. The counts repeat from run
to run, where times on a shared machine do not. `--graph-instructions` counts each way's whole
graph the same way (its steps other than "all" then hold every crate's processes of that kind).

Every build runs the toolchain's own cargo and rustc, not rustup's proxies, so that every process
counted is one the build needs.

    python3 bench/compile/graph_build.py                       # 5 runs, CPUs 2,3 and all
    python3 bench/compile/graph_build.py --runs 9 --base d817030
    python3 bench/compile/graph_build.py --runs 0 --instructions --base d817030
    CXXFLAGS=-O0 python3 bench/compile/graph_build.py --runs 0 --instructions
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

from clean_build import checkout

REPO = Path(__file__).resolve().parents[2]
DEBIAN_CRATES = Path("/usr/share/cargo/registry")
# The crates the graph needs, each with the Debian package that installs it.
NEEDED = {
    "rustls-0.20": "librust-rustls-dev",
    "serde_derive-1": "librust-serde-derive-dev",
    "regex-1": "librust-regex-dev",
}

GRAPH_DEPENDENCIES = (
    'rustls = "0.20"\nserde = { version = "1", features = ["derive"] }\nregex = "1"\n'
)
GRAPH_SOURCE = """#[derive(serde::Serialize, serde::Deserialize)]
pub struct Endpoint {
    pub host: String,
    pub port: u16,
}

pub fn host_pattern() -> regex::Regex {
    regex::Regex::new(r"^[a-z0-9.-]+$").unwrap()
}

pub fn roots() -> rustls::RootCertStore {
    rustls::RootCertStore::empty()
}
"""

PLAIN_MACRO = """//! Octets of the text of its input: a proc macro in plain Rust, for comparison.
use proc_macro::TokenStream;

#[proc_macro]
pub fn text_octets(input: TokenStream) -> TokenStream {
    let text = input.to_string();
    let octets: Vec<String> = text.bytes().map(|b| format!("{b:#04x}")).collect();
    format!("[{}]", octets.join(", ")).parse().unwrap()
}
"""

# (dependency line, the user crate's uses of the macro) of each macro crate.
USES = {
    "plain": (
        'plain-macro = "=0.1.0"\n',
        "pub const NAME: &[u8] = &plain_macro::text_octets!(2.5);\n"
        "pub const SERIAL: &[u8] = &plain_macro::text_octets!(0x0100);\n",
    ),
    "x690": (
        'x690-literals = "=0.1.0"\n',
        "pub const NAME: &[u8] = &x690_literals::encode_oid!(2.5.4.3);\n"
        "pub const SERIAL: &[u8] = &x690_literals::encode_int!(0x0100);\n",
    ),
}


def toolchain():
    """The toolchain's own cargo and rustc, behind any rustup proxy."""
    sysroot = Path(subprocess.check_output(["rustc", "--print", "sysroot"], text=True).strip())
    return sysroot / "bin" / "cargo", sysroot / "bin" / "rustc"


def check_packages():
    missing = []
    for prefix, package in NEEDED.items():
        if not any(DEBIAN_CRATES.glob(prefix + "*")):
            missing.append(package)
    if missing:
        sys.exit(
            f"graph_build.py needs Debian's packaged crates under {DEBIAN_CRATES}: "
            f"apt-get install {' '.join(NEEDED.values())} (missing: {' '.join(missing)})"
        )


def vendor_dir(root, macro_crate):
    """A directory source of every Debian crate, and the macro crate's files if there is one."""
    vendor = root / "vendor"
    vendor.mkdir(parents=True)
    for crate in DEBIAN_CRATES.iterdir():
        (vendor / crate.name).symlink_to(crate)
    if macro_crate:
        shutil.copytree(macro_crate, vendor / macro_crate.name, symlinks=True)
    return vendor


def user_crate(root, vendor, graph, macro):
    dependencies, source = USES[macro] if macro else ("", "")
    if graph:
        dependencies = GRAPH_DEPENDENCIES + dependencies
        source = GRAPH_SOURCE + source
    crate = root / "user"
    (crate / "src").mkdir(parents=True)
    (crate / ".cargo").mkdir()
    (crate / "Cargo.toml").write_text(
        '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n'
        f"[dependencies]\n{dependencies}[workspace]\n"
    )
    (crate / "src" / "lib.rs").write_text(source)
    (crate / ".cargo" / "config.toml").write_text(
        '[source.crates-io]\nreplace-with = "packaged"\n'
        f'[source.packaged]\ndirectory = "{vendor}"\n'
    )
    return crate


def mark_vendored(crate_dir, checksum):
    (crate_dir / ".cargo-checksum.json").write_text(f'{{"files":{{}},"package":"{checksum}"}}')


def plain_macro(root):
    crate = root / "plain-macro-0.1.0"
    (crate / "src").mkdir(parents=True)
    (crate / "Cargo.toml").write_text(
        '[package]\nname = "plain-macro"\nversion = "0.1.0"\nedition = "2021"\n'
        "[lib]\nproc-macro = true\n"
    )
    (crate / "src" / "lib.rs").write_text(PLAIN_MACRO)
    mark_vendored(crate, hashlib.sha256(PLAIN_MACRO.encode()).hexdigest())
    return crate


def packaged_x690(root, crate_dir, env):
    """x690-literals as a registry serves it: `cargo package`'s files, unpacked."""
    target = root / "package"
    subprocess.run(
        [env["CARGO"], "package", "--offline", "--allow-dirty", "--no-verify", "-q"],
        cwd=crate_dir,
        env=dict(env, CARGO_TARGET_DIR=str(target)),
        check=True,
    )
    (crate,) = (target / "package").glob("x690-literals-*.crate")
    unpacked_root = root / "unpacked"
    with tarfile.open(crate) as archive:
        archive.extractall(unpacked_root)
    unpacked = unpacked_root / crate.name[: -len(".crate")]
    mark_vendored(unpacked, hashlib.sha256(crate.read_bytes()).hexdigest())
    return unpacked


def ways(work, env, base):
    """(label, macro crate's files or None, macro kind or None) of each way."""
    plain = plain_macro(work / "plain")
    result = [("the graph alone", None, None), ("plus a plain proc macro", plain, "plain")]
    if base:
        crate_dir = checkout(work / "base-tree", base)
        packaged = packaged_x690(work / "base", crate_dir, env)
        result.append((f"plus x690-literals {base}", packaged, "x690"))
    result.append(("plus x690-literals", packaged_x690(work / "tree", REPO, env), "x690"))
    return result


def prepare(work, env, ways, graph):
    """Each way's user crate, its lockfile made once."""
    crates = []
    for index, (label, macro_crate, macro) in enumerate(ways):
        root = work / f"{'graph' if graph else 'alone'}-{index}"
        crate = user_crate(root, vendor_dir(root, macro_crate), graph, macro)
        subprocess.run(
            [env["CARGO"], "generate-lockfile", "--offline", "-q"], cwd=crate, env=env, check=True
        )
        crates.append((label, crate))
    return crates


def cargo_build(env, crate, target, cpus):
    """The build's wall time and the CPU time (user and system) of every process in it."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(
        [env["CARGO"], "build", "--offline", "--locked", "-q"],
        cwd=crate,
        env=dict(env, CARGO_TARGET_DIR=str(target)),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        preexec_fn=lambda: os.sched_setaffinity(0, cpus),
    )
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit(f"cargo build in {crate} failed:\n{result.stdout}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu


def timed(env, crates, cpus, runs, label):
    env = dict(env, CARGO_BUILD_JOBS=str(len(cpus)))
    for _, crate in crates:
        target = crate.parent / "warm"
        cargo_build(env, crate, target, cpus)  # the compilers' and crates' files cached
        shutil.rmtree(target)
    times = [[] for _ in crates]
    start_load = os.getloadavg()[0]
    for run in range(runs):
        order = list(range(len(crates)))
        order = order[run % len(order) :] + order[: run % len(order)]
        for index in order:
            target = crates[index][1].parent / f"target-{run}"
            times[index].append(cargo_build(env, crates[index][1], target, cpus))
            shutil.rmtree(target)
    load = f"load {start_load:.1f} to {os.getloadavg()[0]:.1f}"
    print(f"\n{label}, {len(cpus)} jobs, {runs} clean builds each, alternating, {load}:")
    for clock, title in ((0, "wall"), (1, "CPU of every process")):
        print(f"  {title}:")
        samples = [[sample[clock] for sample in taken] for taken in times]
        medians = [statistics.median(taken) for taken in samples]
        for (name, _), taken, median in zip(crates, samples, medians):
            added = ""
            if name != crates[0][0]:
                added = f"  {median - medians[0]:+.2f} s over the graph alone"
            if len(crates) > 2 and name not in (crates[0][0], crates[1][0]):
                added += f", {median - medians[1]:+.2f} s over the plain proc macro"
            spread = f"[{min(taken):.2f}-{max(taken):.2f}]"
            print(f"    {name:<32} median {median:6.2f} s {spread}{added}")
    sys.stdout.flush()


# ---------------------------------------------------------------------------------------------
# Every process of one clean build, under cachegrind.

STEPS = [
    "cargo and its queries of rustc",
    "build script: rustc",
    "build script: link",
    "build script: run",
    "C++ compiler",
    "archive",
    "library: rustc",
    "library: link",
    "user crate",
]


def process_steps(logs):
    """Each process's step, from valgrind's logs: (pid, parent pid, command, instructions)."""
    by_pid = {pid: (parent, command) for pid, parent, command, _ in logs}

    def own_step(command):
        crate = re.search(r"--crate-name (\S+)", command)
        program = command.split(" ", 1)[0]
        if crate and crate.group(1) == "build_script_build":
            return "build script: rustc"
        if crate and crate.group(1) in ("x690_literals", "plain_macro"):
            return "library: rustc"
        if crate and crate.group(1) == "user":
            return "user crate"
        if re.search(r"/build-script-build$", program):
            return "build script: run"
        return None

    def step(pid):
        parent, command = by_pid[pid]
        mine = own_step(command)
        if mine:
            return mine
        above = step(parent) if parent in by_pid else "cargo and its queries of rustc"
        if above == "build script: rustc":
            return "build script: link"
        if above == "library: rustc":
            return "library: link"
        if above == "build script: run":
            program = Path(command.split(" ", 1)[0]).name
            return "archive" if re.search(r"(^|-)ar$|lib(\.exe)?$", program) else "C++ compiler"
        return above

    totals = dict.fromkeys(STEPS, 0)
    for pid, _, _, count in logs:
        totals[step(pid)] += count
    return totals


def read_logs(directory):
    logs = []
    for log in directory.glob("log.*"):
        text = log.read_text(errors="replace")
        pid = int(log.name.split(".")[1])
        parent = re.search(r"Parent PID: (\d+)", text)
        command = re.search(r"Command: (.*)", text)
        count = re.search(r"I\s+refs:\s+([\d,]+)", text)
        if not (parent and command and count):
            sys.exit(f"cachegrind left an incomplete log, {log}:\n{text[-1000:]}")
        count = int(count.group(1).replace(",", ""))
        logs.append((pid, int(parent.group(1)), command.group(1), count))
    return logs


def counted_build(env, crate, jobs):
    """The instructions of every process of one clean build, by step."""
    out = crate.parent / f"cachegrind-j{jobs}"
    out.mkdir()
    target = crate.parent / f"counted-j{jobs}"
    result = subprocess.run(
        ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--trace-children=yes",
         f"--cachegrind-out-file={out}/out.%p", f"--log-file={out}/log.%p",
         env["CARGO"], "build", "--offline", "--locked", "-q", f"-j{jobs}"],
        cwd=crate,
        env=dict(env, CARGO_TARGET_DIR=str(target)),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    if result.returncode != 0:
        sys.exit(f"cargo build under cachegrind in {crate} failed:\n{result.stdout}")
    totals = process_steps(read_logs(out))
    shutil.rmtree(out)
    shutil.rmtree(target)
    return totals


def instructions(env, crates, job_counts, built):
    tasks = [(index, jobs) for jobs in job_counts for index in range(len(crates))]
    with concurrent.futures.ThreadPoolExecutor(len(tasks)) as pool:
        counted = list(pool.map(lambda t: counted_build(env, crates[t[0]][1], t[1]), tasks))
    names = [name for name, _ in crates]
    for jobs in job_counts:
        columns = [totals for (_, j), totals in zip(tasks, counted) if j == jobs]
        print(f"\n{built}, -j{jobs}, instructions of every process (cachegrind), G:")
        print(f"  {'step':<32}" + "".join(f"{name:>28}" for name in names))
        for step in STEPS:
            print(f"  {step:<32}" + "".join(f"{t[step] / 1e9:>28.3f}" for t in columns))
        print(f"  {'all':<32}" + "".join(f"{sum(t.values()) / 1e9:>28.3f}" for t in columns))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="clean builds of each way, per setting")
    parser.add_argument("--cpus", default="2,3", help="the CPUs of the few-core setting (2,3)")
    parser.add_argument(
        "--on", default="cpus,all", help="settings to build on: cpus (--cpus), all, or both"
    )
    parser.add_argument("--base", help="also x690-literals as this commit has it")
    parser.add_argument(
        "--instructions",
        action="store_true",
        help="also every process of the macro crates' own clean builds, under cachegrind",
    )
    parser.add_argument(
        "--graph-instructions",
        action="store_true",
        help="also every process of each way's whole graph, under cachegrind (many minutes)",
    )
    args = parser.parse_args()
    check_packages()

    cargo, rustc = toolchain()
    env = {k: v for k, v in os.environ.items() if not k.startswith("CARGO_")}
    env.pop("RUSTC_WRAPPER", None)
    env.update(CARGO=str(cargo), RUSTC=str(rustc))
    every_cpu = sorted(os.sched_getaffinity(0))
    few = [int(cpu) for cpu in args.cpus.split(",")]
    settings = []
    for setting in args.on.split(","):
        if setting == "cpus":
            settings.append((few, f"CPUs {args.cpus}"))
        elif setting == "all":
            settings.append((every_cpu, f"all {len(every_cpu)} CPUs"))
        else:
            sys.exit(f"--on takes cpus and all, not {setting}")
    version = subprocess.check_output([str(rustc), "--version"], text=True).split()[1]
    cxxflags = os.environ.get("CXXFLAGS")
    flags = f", CXXFLAGS={cxxflags}" if cxxflags is not None else ""
    print(f"rustc {version}, {os.cpu_count()} cores, CXX={os.environ.get('CXX', 'default')}{flags}")

    work = Path(tempfile.mkdtemp(prefix="x690-graph-build-"))
    try:
        built = ways(work, env, args.base)
        if args.runs:
            graphs = prepare(work, env, built, graph=True)
            for cpus, label in settings:
                timed(env, graphs, cpus, args.runs, label)
        if args.instructions:
            alone = prepare(work, env, built[1:], graph=False)
            built_alone = "the macro crate's clean build for a one-line user crate"
            instructions(env, alone, sorted({len(cpus) for cpus, _ in settings}), built_alone)
        if args.graph_instructions:
            graphs = prepare(work / "counted", env, built, graph=True)
            jobs = sorted({len(cpus) for cpus, _ in settings})
            instructions(env, graphs, jobs, "the whole graph's clean build")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
