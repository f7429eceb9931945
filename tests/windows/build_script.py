"""The crate's build script as a Windows program, and the environment cargo gives it."""

import subprocess
from pathlib import Path

import wine

RUSTC = "/usr/bin/rustc"  # Debian's 1.63, the oldest Rust the crate declares


def compile_for_windows(crate, output):
    """build.rs with its build_script/ modules, as cargo compiles it on x64 Windows with MinGW."""
    wine.need_path(RUSTC, "rustc")
    wine.need_path("/usr/lib/rustlib/x86_64-pc-windows-gnu", "libstd-rust-dev-windows")
    linker = wine.need(wine.MINGW_CC, "gcc-mingw-w64-x86-64-posix")
    subprocess.run([RUSTC, "--edition", "2021", "--crate-name", "build_script_build",
                    "--crate-type", "bin", "--target", "x86_64-pc-windows-gnu",
                    "-C", "linker=" + linker, str(Path(crate) / "build.rs"), "-o", str(output)],
                   check=True)


def cargo_cfg(triple):
    """CARGO_CFG_* as cargo sets them for a build script, from rustc's cfg for the target."""
    values = {}
    lines = subprocess.run([RUSTC, "--print", "cfg", "--target", triple], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    for line in lines:
        name, _, value = line.partition("=")
        values.setdefault(name, [])
        if value:
            values[name].append(value.strip('"'))
    return {"CARGO_CFG_" + name.upper(): ",".join(found) for name, found in values.items()}


def cargo_env(triple, crate, out_dir):
    """What cargo sets for the build script of a proc macro on the host `triple` (a proc macro
    is built for the host, so its build script's target is the host too), in a dev build."""
    return dict(cargo_cfg(triple), TARGET=triple, HOST=triple, OUT_DIR=out_dir,
                CARGO_MANIFEST_DIR=wine.windows_path(crate), NUM_JOBS="4", OPT_LEVEL="0",
                DEBUG="true", PROFILE="debug", RUSTC="rustc", CARGO_PKG_NAME="x690-literals",
                # Cargo's jobserver on Windows is a named semaphore.
                CARGO_MAKEFLAGS="-j --jobserver-fds=__rust_jobserver_semaphore_1 "
                                "--jobserver-auth=__rust_jobserver_semaphore_1")
