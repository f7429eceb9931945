"""The real proc-macro DLL for x86_64-pc-windows-gnu, loaded under Wine as rustc loads it, with a
PATH that has no MinGW folder: it must need none of MinGW's runtime DLLs.

The build script runs under Wine in an MSYS2-style terminal (MinGW-w64's c++.exe and ar.exe on
PATH, as stand-ins); the library it leaves is linked into the proc macro by Debian's rustc as
cargo would link it, from the directives the build script printed; a MinGW loader then calls
LoadLibrary and GetProcAddress for the registration symbol rustc looks up.
"""

import re
import shutil
import subprocess

import build_script
import wine
from stand_ins import HERE, MINGW_BIN

TRIPLE = "x86_64-pc-windows-gnu"
# What MinGW-w64's g++ links dynamically unless told otherwise, none of it on a user's PATH.
MINGW_RUNTIME = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}


def rustc_args(directives, prefix):
    """The rustc arguments cargo makes of a build script's `cargo:` lines. Cargo ignores other
    lines (the build script says there how many C++ units it made); a `cargo:` line this run
    cannot pass on stops it, so that none is dropped unseen."""
    args = []
    for line in directives.splitlines():
        if not line.startswith("cargo:"):
            continue
        key, _, value = line.removeprefix("cargo:").partition("=")
        if key in ("rerun-if-changed", "rerun-if-env-changed"):
            continue
        if key == "rustc-link-search":
            kind, _, path = value.rpartition("=")
            args += ["-L", (kind + "=" if kind else "") + str(prefix.linux_path(path))]
        elif key == "rustc-link-lib":
            args += ["-l", value]
        elif key == "rustc-link-arg":
            args += ["-C", "link-arg=" + value]
        elif key == "rustc-cfg":
            args += ["--cfg", value]
        else:
            raise SystemExit(f"the build script printed {line!r}, which this run cannot pass on")
    return args


def check(machine, script, crate):
    """What differs from a DLL that loads; empty when nothing does."""
    prefix = machine.prefix
    machine.set_up(installer=None, sdk=None, registry=None)
    out_dir = r"C:\build\windows-gnu\out"
    out = prefix.linux_path(out_dir)
    shutil.rmtree(out.parent, ignore_errors=True)
    out.mkdir(parents=True)
    env = dict(build_script.cargo_env(TRIPLE, crate, out_dir), WINEPATH=MINGW_BIN)
    done = prefix.run([str(script)], env=env, cwd=crate)
    if done.returncode != 0 or done.stderr:
        return [f"the build script exited with {done.returncode}:\n      " +
                "\n      ".join(done.stderr.splitlines()[:12])]
    compilers = sorted({r["program"] for r in machine.records()
                        if not r["program"].endswith("ar.exe")})
    compiler = MINGW_BIN + r"\c++.exe"
    if compilers != [compiler]:
        return [f"compiled with {compilers}, expected [{compiler}]"]

    dll_dir = prefix.linux_path(r"C:\proc-macro")
    shutil.rmtree(dll_dir, ignore_errors=True)
    dll_dir.mkdir()
    linker = wine.need(wine.MINGW_CC, "gcc-mingw-w64-x86-64-posix")
    linked = subprocess.run(
        [build_script.RUSTC, "--crate-name", "x690_literals", "--edition", "2021",
         "--crate-type", "proc-macro", "--extern", "proc_macro", "--target", TRIPLE,
         "-C", "linker=" + linker, "--out-dir", str(dll_dir), str(crate / "src" / "lib.rs"),
         *rustc_args(done.stdout, prefix)],
        capture_output=True, text=True)
    if linked.returncode != 0:
        return ["rustc did not link the proc macro:\n" + linked.stderr[-3000:]]
    dll = dll_dir / "x690_literals.dll"
    table = subprocess.run([wine.need("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64"),
                            "-p", str(dll)], capture_output=True, text=True, check=True).stdout
    wrong = []
    imports = set(re.findall(r"DLL Name: (\S+)", table))
    if imports & MINGW_RUNTIME:
        wrong.append(f"the DLL imports {sorted(imports & MINGW_RUNTIME)}")
    symbols = re.findall(r"\b(__rustc_proc_macro_decls_[0-9a-f]+__)\b", table)
    if len(set(symbols)) != 1:
        return wrong + [f"the export table names {sorted(set(symbols))}, not one registration"]
    loader = dll_dir / "load_proc_macro.exe"
    wine.mingw_build(HERE / "load_proc_macro.c", loader, "-municode")
    loaded = prefix.run([str(loader), r"C:\proc-macro\x690_literals.dll", symbols[0]])
    # The C runtime's text mode ends the loader's line with "\r\n".
    if (loaded.returncode, loaded.stdout) != (0, f"loaded; {symbols[0]} found\r\n"):
        wrong.append(f"the loader exited with {loaded.returncode}: {loaded.stdout.strip()}")
    return wrong
