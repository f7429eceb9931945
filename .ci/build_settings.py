#!/usr/bin/env python3
"""Builds a user's crate of x690-literals from clean under each toolchain setting a user may have,
and checks that each one expands both macros, or stops with its one pinned line.

Every setting gets its own CARGO_TARGET_DIR under target/build-settings/, removed first; the user
crate depends on the checkout by path and asserts the octets of both macros when it runs. The
Windows settings then run the build script that the g++ setting built, with the environment cargo
gives it for an MSVC or MinGW target: the library it leaves must define the entry points.

    python3 .ci/build_settings.py                    # every setting, a few at once
    python3 .ci/build_settings.py --only g++ --only=-j1  # some of them
    python3 .ci/build_settings.py --crate /elsewhere # another checkout of the crate
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
# The functions the archive must define, as the build script lists them.
ENTRY_POINTS = re.findall(r'"(x690_\w+)"', (REPO / "build_script" / "entry_points.rs").read_text())

USER_MAIN = """\
use x690_literals::{encode_int, encode_oid};

const RSA: [u8; 6] = encode_oid!(1.2.840.113549);
const SERIAL: [u8; 2] = encode_int!(0x0100);

fn main() {
    let relative: [u8; 2] = encode_oid!(rel 128);
    assert_eq!(RSA, [0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d]);
    assert_eq!(SERIAL, [0x01, 0x00]);
    assert_eq!(relative, [0x81, 0x00]);
    println!("expanded");
}
"""

# Logs when each compiler starts and ends, so that a run shows how many ran at once.
COMPILE_LOG_WRAPPER = """\
#!/bin/sh
echo "start $(date +%s%N)" >> "$X690_COMPILE_LOG"
"$@"
status=$?
echo "end $(date +%s%N)" >> "$X690_COMPILE_LOG"
exit $status
"""

# A compiler that turns LTO on after every flag it was given, as no flag can take back.
FORCED_LTO = """\
#!/bin/sh
exec {cxx} "$@" -flto
"""

# Runs a command as a make-style jobserver with TOKENS tokens would: one implicit, the rest in a
# pipe or a named fifo whose name MAKEFLAGS passes on.
JOBSERVER = """\
import os, subprocess, sys, tempfile
kind, tokens, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
if kind == "fifo":
    path = os.path.join(tempfile.mkdtemp(), "jobserver")
    os.mkfifo(path)
    keep = os.open(path, os.O_RDWR)
    auth, fds = "fifo:" + path, ()
else:
    read, keep = os.pipe()
    auth, fds = f"{read},{keep}", (read, keep)
os.write(keep, b"+" * (tokens - 1))
env = dict(os.environ, MAKEFLAGS=f"-j{tokens} --jobserver-auth={auth}")
sys.exit(subprocess.run(command, env=env, pass_fds=fds).returncode)
"""


def host_triple():
    """The host rustc builds for, as `rustc -vV` names it."""
    for line in subprocess.check_output(["rustc", "-vV"], text=True).splitlines():
        if line.startswith("host: "):
            return line.split()[1]
    sys.exit("rustc -vV names no host")


def is_its_stop(lines, fragments):
    """Whether `lines` is one stop line that says `fragments`, in order: the tool, variable or
    flag the setting is about. Each stop's whole wording is pinned once, by the build script's
    own tests (tests/build_*.rs); these settings show that a real build reaches it."""
    if len(lines) != 1 or not lines[0].startswith("x690-literals: "):
        return False
    at = 0
    for fragment in fragments:
        at = lines[0].find(fragment, at)
        if at < 0:
            return False
        at += len(fragment)
    return True


def listed(items):
    """"A", "A and B", "A, B and C", as the build script's lines list names."""
    return ", ".join(items[:-1]) + " and " + items[-1] if len(items) > 1 else "".join(items)


class Setting:
    """One toolchain setting: the environment, how cargo is run, and what must come of it."""

    def __init__(self, name, env=None, cargo=(), stops=None, at_once=None, runs=1, prefix=()):
        self.name = name
        self.env = env or {}
        self.cargo = list(cargo)
        self.stops = stops  # what its one stop line says (`is_its_stop`); None: it expands
        self.at_once = at_once  # how many compilers must have run at once, at most and at least
        self.runs = runs  # builds in a row, each from a clean target directory
        self.prefix = list(prefix)  # what runs cargo (a jobserver)


def helper_programs(work):
    """Writes into `work` the programs the settings run: the compile-logging wrapper, a compiler
    that forces LTO for each of g++ and clang++, and the jobserver. Returns their paths."""
    wrap = work / "log-compiles"
    wrap.write_text(COMPILE_LOG_WRAPPER)
    forced = {cxx: work / f"lto-{cxx}" for cxx in ("g++", "clang++")}
    for cxx, path in forced.items():
        path.write_text(FORCED_LTO.format(cxx=cxx))
    for path in [wrap, *forced.values()]:
        path.chmod(0o755)
    jobserver = work / "jobserver.py"
    jobserver.write_text(JOBSERVER)
    return wrap, forced, jobserver


def settings(work, triple):
    """Every toolchain setting, for the host `triple`; what they run is written into `work`."""
    wrap, forced, jobserver = helper_programs(work)
    under = lambda kind, tokens: [sys.executable, str(jobserver), kind, str(tokens)]
    u_triple = triple.replace("-", "_").replace(".", "_")
    system_linker = "-Clinker-features=-lld"
    no_machine_code = (f"no machine code for {listed(ENTRY_POINTS)} (LTO objects?)", "check CXX")
    return [
        Setting("g++", {"CXX": "g++"}),
        Setting("clang++", {"CXX": "clang++"}),
        Setting("g++ -O2 -flto", {"CXX": "g++", "CXXFLAGS": "-O2 -flto"}),
        Setting("g++ -flto=auto", {"CXX": "g++", "CXXFLAGS": "-flto=auto"}),
        Setting("clang++ -flto, system linker",
                {"CXX": "clang++", "CXXFLAGS": "-flto", "RUSTFLAGS": system_linker}),
        Setting("clang++ -flto=thin, system linker",
                {"CXX": "clang++", "CXXFLAGS": "-flto=thin", "RUSTFLAGS": system_linker}),
        Setting("clang++ -stdlib=libc++, CXXSTDLIB=c++",
                {"CXX": "clang++", "CXXFLAGS": "-stdlib=libc++", "CXXSTDLIB": "c++"}),
        Setting("clang++ -stdlib=libc++ alone", {"CXX": "clang++", "CXXFLAGS": "-stdlib=libc++"}),
        Setting("ccache g++, twice",
                {"CXX": "ccache g++", "CCACHE_DIR": str(work / "ccache")}, runs=2),
        Setting("-fsanitize=address", {"CXXFLAGS": "-fsanitize=address"}),
        Setting("clang++ -fsanitize=address,undefined",
                {"CXX": "clang++", "CXXFLAGS": "-fsanitize=address,undefined"}),
        Setting("-fno-exceptions", {"CXXFLAGS": "-fno-exceptions"}),
        Setting("-j1", {"CXX": f"{wrap} c++"}, cargo=["-j1"], at_once=1),
        Setting("-j2", {"CXX": f"{wrap} c++"}, cargo=["-j2"], at_once=2),
        Setting("-j12 under a jobserver pipe of 2",
                {"CXX": f"{wrap} c++"}, cargo=["-j12"], at_once=2, prefix=under("pipe", 2)),
        Setting("-j12 under a jobserver fifo of 3",
                {"CXX": f"{wrap} c++"}, cargo=["-j12"], at_once=3, prefix=under("fifo", 3)),
        Setting("no compiler through CXX", {"CXX": "/nonexistent/c++"},
                stops=("cannot run `/nonexistent/c++`", "; set CXX to ")),
        Setting(f"no compiler through CXX_{u_triple}",
                {f"CXX_{u_triple}": "/nonexistent/g++", "CXX": "g++"},
                stops=("cannot run `/nonexistent/g++`", f"; set CXX_{u_triple} to ")),
        # -j14: every source its own unit, so that the line names a source of the crate.
        Setting("a compiler that exits 1", {"CXX": "false"}, cargo=["-j14"],
                stops=("`false` (CXX) failed on ", ".cpp with exit status 1")),
        Setting("no archiver", {"AR": "/nonexistent/ar"},
                stops=("cannot run `/nonexistent/ar`", "; set AR to ")),
        Setting("--coverage", {"CXXFLAGS": "-O2 --coverage"},
                stops=("`--coverage` (CXXFLAGS) ", "; remove it from CXXFLAGS")),
        Setting("a g++ that forces LTO", {"CXX": str(forced["g++"])},
                stops=no_machine_code),
        Setting("a clang++ that forces LTO", {"CXX": str(forced["clang++"]), "CXXFLAGS": "-O1"},
                stops=no_machine_code),
        # A proc macro is built for this machine even under --target, so a CXX meant for the
        # target makes objects rustc cannot load.
        Setting("a cross g++ in CXX under --target", {"CXX": "aarch64-linux-gnu-g++"},
                cargo=["--target", "aarch64-unknown-linux-gnu"],
                stops=("`aarch64-linux-gnu-g++` (CXX) made ELF ARM64 objects",
                       f"on {triple}, which needs ELF x86-64 objects", "or set HOST_CXX")),
        Setting("MinGW's g++ for Linux", {"CXX": "x86_64-w64-mingw32-g++-posix"},
                stops=("(CXX) made COFF x86-64 objects", "which needs ELF x86-64 objects")),
    ]


def clean_env():
    """This environment less anything that chooses a toolchain or how cargo runs."""
    tool_var = re.compile(r"(HOST_|TARGET_)?(CXX|CXXFLAGS|AR|CXXSTDLIB)(_.*)?")
    others = ("RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS", "RUSTC_WRAPPER", "MAKEFLAGS", "MFLAGS",
              "CARGO_MAKEFLAGS")
    return {
        key: value
        for key, value in os.environ.items()
        if not tool_var.fullmatch(key) and key not in others and not key.startswith("CARGO_BUILD_")
    }


def build_script_output(output):
    """The lines the build script printed, as cargo shows them when it failed; None when cargo
    showed no build script failure. Lines of its stdout are returned too, marked."""
    lines = output.splitlines()
    shown = []
    section = None
    for line in lines:
        if line in ("  --- stdout", "  --- stderr"):
            section = line.strip()[4:]
            continue
        if section and line.startswith("  "):
            shown.append(line[2:] if section == "stderr" else "stdout: " + line[2:])
        elif section and line == "":
            section = None
    return shown if any(line.startswith("error: failed to run custom build command") for line in lines) else None


def most_at_once(log):
    """The most compilers the wrapper's `log` shows running at once; one that ends as another
    starts is not counted with it."""
    events = []
    for line in log.read_text().splitlines():
        what, when = line.split()
        events.append((int(when), 0 if what == "end" else 1))
    running = most = 0
    for _, start in sorted(events):
        running += 1 if start else -1
        most = max(most, running)
    return most


def run(setting, user, targets, base_env):
    """Builds and runs the crate `user` under `setting` from clean, in its own target directory
    under `targets`: (whether it ended as the setting must, what it gave)."""
    slug = "".join(c if c.isalnum() or c in "+-" else "_" for c in setting.name)
    target = targets / slug
    log = targets / f"{slug}.compiles"
    env = dict(base_env, CARGO_TARGET_DIR=str(target), X690_COMPILE_LOG=str(log))
    env.update(setting.env)
    if "CCACHE_DIR" in setting.env:
        shutil.rmtree(setting.env["CCACHE_DIR"], ignore_errors=True)
    for _ in range(setting.runs):
        shutil.rmtree(target, ignore_errors=True)
        log.write_text("")
        result = subprocess.run(
            setting.prefix + ["cargo", "run", "--offline", "--locked", "-q", *setting.cargo],
            cwd=user, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
        )
        if result.returncode != 0 or setting.stops:
            break
    if setting.stops is not None:
        shown = build_script_output(result.stderr)
        if result.returncode == 0:
            return False, "built and ran: " + result.stdout.strip()
        if shown is None:
            return False, "failed elsewhere: " + first_lines(result.stderr)
        if not is_its_stop(shown, setting.stops):
            return False, "stopped with:\n" + "\n".join("      " + line for line in shown)
        return True, "stopped with its line"
    if result.returncode != 0 or result.stdout != "expanded\n":
        shown = build_script_output(result.stderr)
        if shown is not None:
            return False, "build script stopped:\n" + "\n".join("      " + l for l in shown[:8])
        return False, "failed: " + first_lines(result.stderr)
    gave = "expanded" + (f" ({setting.runs} builds)" if setting.runs > 1 else "")
    if setting.at_once is not None:
        most = most_at_once(log)
        gave += f", at most {most} compilers at once"
        if most != setting.at_once:
            return False, gave + f" (must be {setting.at_once})"
    return True, gave


def first_lines(text, count=6):
    """The first `count` lines of `text` that are not blank, indented, and how many more."""
    lines = [line for line in text.splitlines() if line.strip()]
    more = f"\n      ... {len(lines) - count} more lines" if len(lines) > count else ""
    return "\n" + "\n".join("      " + line for line in lines[:count]) + more


def tool(*names):
    """The first of `names` on PATH, else the first name."""
    return next((found for found in map(shutil.which, names) if found), names[0])


class ScriptRun:
    """A run of the crate's build-script binary with the environment cargo gives a build script
    for a Windows target, which the compiler here cannot build a proc-macro crate for, so that
    cargo cannot be asked. `gives` is the library and the tool that lists its symbols, or None
    when the run must stop with `stops`; `links` the C++ runtime it must name to rustc."""

    def __init__(self, name, target, env, gives=None, stops=None, links=""):
        self.name, self.target, self.env, self.gives, self.stops = name, target, env, gives, stops
        self.links = links


def windows_runs(work):
    """Every run for a Windows target, with what they need laid out in `work`."""
    clang_cl, mingw_gxx = tool("clang-cl", "clang-cl-14"), "x86_64-w64-mingw32-g++-posix"
    # MinGW's C++ headers stand in for Visual Studio's, given as a user gives their own.
    version = subprocess.run([mingw_gxx, "-dumpversion"], capture_output=True, text=True).stdout
    headers = Path("/usr/lib/gcc/x86_64-w64-mingw32") / version.strip() / "include" / "c++"
    system = [headers, headers / "x86_64-w64-mingw32", "/usr/share/mingw-w64/include"]
    imsvc = " ".join(f"-imsvc {folder}" for folder in system)
    msvc, arm64 = "x86_64-pc-windows-msvc", "aarch64-pc-windows-msvc"
    clang = {"CXX": clang_cl, "AR": "llvm-lib", "CXXFLAGS": imsvc}
    clangxx = {"CXX": "clang++", "AR": "llvm-lib",
               "CXXFLAGS": " ".join(f"-isystem {folder}" for folder in system)}
    # clang-cl by a path with a space, llvm-lib beside it.
    spaced = work / "LLVM with a space" / "bin"
    spaced.mkdir(parents=True)
    (spaced / "clang-cl").symlink_to(shutil.which(clang_cl))
    (spaced / "llvm-lib").symlink_to(shutil.which("llvm-lib"))
    lib = ("x690_core.lib", "llvm-nm")
    permanent = ("`/fsanitize=address` (CXXFLAGS_x86_64_pc_windows_msvc) ",
                "; remove it from CXXFLAGS_x86_64_pc_windows_msvc")
    no_vs = (f"no C++ compiler for {msvc}: found no Visual Studio with the C++ tools for x64,",
             "or set CXX")
    return [
        ScriptRun("MSVC: clang-cl and llvm-lib", msvc, clang, gives=lib),
        ScriptRun("MSVC: clang-cl and llvm-lib, crt-static", msvc,
                  dict(clang, CARGO_CFG_TARGET_FEATURE="crt-static,fxsr,sse,sse2"), gives=lib),
        ScriptRun("MSVC: clang-cl by a path with a space, llvm-lib beside it", msvc,
                  {"CXX": str(spaced / "clang-cl"), "CXXFLAGS": imsvc, "PATH": "/usr/bin:/bin"},
                  gives=lib),
        ScriptRun("MSVC: clang++ builds the MSVC way", msvc, clangxx, gives=lib),
        ScriptRun("MSVC: no compiler named, no Visual Studio", msvc, {"PATH": "/usr/bin:/bin"},
                  stops=no_vs),
        ScriptRun("MSVC: clang-cl -fsanitize", msvc,
                  dict(clang, CXXFLAGS_x86_64_pc_windows_msvc="/O2 /fsanitize=address"),
                  stops=permanent),
        ScriptRun("MSVC: x86 objects for x64", msvc,
                  dict(clang, CXX=f"{clang_cl} --target=i686-pc-windows-msvc"),
                  stops=("(CXX) made COFF x86 objects", f"on {msvc}, which needs COFF x86-64")),
        ScriptRun("MSVC: an x64 clang-cl for arm64", arm64, clang,
                  stops=("(CXX) made COFF x86-64 objects", f"on {arm64}, which needs COFF ARM64")),
        ScriptRun("MinGW: g++ and ar, libstdc++ linked statically", "x86_64-pc-windows-gnu",
                  {"CXX": mingw_gxx, "AR": "x86_64-w64-mingw32-ar"},
                  gives=("libx690_core.a", "x86_64-w64-mingw32-nm"), links="static=stdc++"),
    ]


def run_script(run, crate, targets, base_env):
    """Runs the g++ setting's build script, which `targets` holds, as `run` says: (whether it
    ended as the run must, what it gave)."""
    scripts = sorted((targets / "g++").glob("debug/build/x690-literals-*/build-script-build"))
    if not scripts:
        return False, "no build script of the g++ setting to run"
    arch, _, os_, env_ = run.target.split("-")
    # A proc macro's build script is given the same TARGET and HOST, even under --target.
    with tempfile.TemporaryDirectory() as out_dir:
        env = dict(base_env, OUT_DIR=out_dir, TARGET=run.target, HOST=run.target, NUM_JOBS="2",
                   CARGO_MANIFEST_DIR=str(crate), CARGO_CFG_TARGET_OS=os_,
                   CARGO_CFG_TARGET_ENV=env_, CARGO_CFG_TARGET_FAMILY="windows",
                   CARGO_CFG_TARGET_ARCH=arch, CARGO_CFG_TARGET_VENDOR="pc",
                   CARGO_CFG_TARGET_POINTER_WIDTH="64", CARGO_CFG_TARGET_ENDIAN="little",
                   CARGO_CFG_TARGET_FEATURE="fxsr,sse,sse2")
        env.update(run.env)
        script = lambda: subprocess.run([str(scripts[0])], cwd=crate, env=env,
                                        capture_output=True, text=True)
        result = script()
        gave = result.stderr.splitlines()
        if run.stops is not None:
            if result.returncode == 0:
                return False, "built: " + first_lines(result.stdout, 2)
            if not is_its_stop(gave, run.stops) or result.stdout:
                return False, "stopped with:\n" + "\n".join("      " + l for l in gave[:8])
            return True, "stopped with its line"
        if result.returncode != 0:
            return False, "stopped with:\n" + "\n".join("      " + l for l in gave[:8])
        name, lister = run.gives
        library = Path(out_dir) / name
        links = [l for l in result.stdout.splitlines() if l.startswith("cargo:rustc-link-lib=")]
        if links[:1] != ["cargo:rustc-link-lib=static=x690_core"] or not library.exists():
            return False, f"no {name} named to rustc: {links}"
        symbols = subprocess.run([lister, "--defined-only", str(library)], capture_output=True,
                                 text=True).stdout.split()
        missing = [f for f in ENTRY_POINTS if f not in symbols]
        if missing:
            return False, f"{name} does not define {', '.join(missing)}"
        formats = subprocess.run(["llvm-objdump", "-a", str(library)], capture_output=True,
                                 text=True).stdout
        members = sorted(set(re.findall(r"file format (\S+)", formats)))
        if members != ["coff-x86-64"]:
            return False, f"{name} holds {members}, not COFF x86-64 objects"
        # Built again a second later, from objects made again: the same bytes.
        first = library.read_bytes()
        time.sleep(1.1)
        if script().returncode != 0 or library.read_bytes() != first:
            return False, f"{name} built again is not the same bytes"
        runtime = ", ".join(l.split("=", 1)[1] for l in links[1:])
        if runtime != run.links:
            return False, f"links {runtime or 'no C++ runtime'}, not {run.links or 'none'}"
        return True, (f"{name} of COFF objects defining the entry points, the same bytes when "
                      f"built again; links {runtime or 'no C++ runtime'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--crate", type=Path, default=REPO, help="the checkout to build")
    parser.add_argument("--only", action="append", help="a setting to run, by name; repeatable")
    parser.add_argument("--at-once", type=int, default=max(1, (os.cpu_count() or 2) // 4),
                        help="settings built at the same time")
    args = parser.parse_args()
    crate = args.crate.resolve()

    targets = REPO / "target" / "build-settings"
    targets.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="x690-build-settings-"))
    try:
        all_settings = settings(work, host_triple())

        user = work / "user"
        (user / "src").mkdir(parents=True)
        (user / "Cargo.toml").write_text(
            '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n'
            f'[dependencies]\nx690-literals = {{ path = "{crate}" }}\n[workspace]\n'
        )
        (user / "src" / "main.rs").write_text(USER_MAIN)
        base_env = clean_env()
        subprocess.run(["cargo", "generate-lockfile", "--offline", "-q"], cwd=user,
                       env=base_env, check=True)

        # The Windows runs run the build script of the g++ setting.
        runs = [r for r in windows_runs(work) if not args.only or r.name in args.only]
        chosen = [s for s in all_settings
                  if not args.only or s.name in args.only or runs and s.name == "g++"]
        lock = threading.Lock()
        outcomes = {}

        def one(setting):
            passed, gave = run(setting, user, targets, base_env)
            with lock:
                outcomes[setting.name] = (passed, gave)
                print(f"{'ok  ' if passed else 'FAIL'} {setting.name}: {gave}", flush=True)

        with ThreadPoolExecutor(max_workers=args.at_once) as pool:
            list(pool.map(one, chosen))
        for script_run in runs:
            passed, gave = run_script(script_run, crate, targets, base_env)
            outcomes[script_run.name] = (passed, gave)
            print(f"{'ok  ' if passed else 'FAIL'} {script_run.name}: {gave}", flush=True)

        failed = sum(1 for passed, _ in outcomes.values() if not passed)
        print(f"build settings: {len(outcomes) - failed} passed, {failed} failed")
        sys.exit(1 if failed else 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
