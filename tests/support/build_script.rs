//! The crate's build script built as cargo builds it and run as cargo runs it, with the
//! environment a test gives it, for the tests that need its whole run; and the stand-in tools
//! those tests give it to run.

use std::path::{Path, PathBuf};
use std::process::{Command, Output};

/// The crate's root, where the build script runs.
pub const CRATE: &str = env!("CARGO_MANIFEST_DIR");

/// A fresh scratch folder for the test `name`, and build.rs built into it.
pub fn build_in_scratch(name: &str) -> (PathBuf, PathBuf) {
    let dir = std::env::temp_dir().join(format!("x690-{name}-{}", std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    let script = build(&dir);
    (dir, script)
}

/// build.rs built into `dir`.
fn build(dir: &Path) -> PathBuf {
    let script = dir.join("build-script");
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
    let status = Command::new(rustc)
        .args(["--edition", "2021", "--crate-type", "bin", "-o"])
        .arg(&script)
        .arg(Path::new(CRATE).join("build.rs"))
        .status()
        .unwrap();
    assert!(status.success(), "rustc build.rs");
    script
}

/// `script` run in the crate root for `target` with `out_dir`, `PATH` and `vars` alone, beside
/// what cargo always sets: `CARGO_MANIFEST_DIR`, and `HOST`, x86-64 Linux like this machine.
pub fn run(script: &Path, target: &str, out_dir: &Path, vars: &[(&str, &str)]) -> Output {
    command(script, target, out_dir, vars).output().unwrap()
}

/// The command `run` runs, for a test that changes more of it.
#[allow(dead_code)]
pub fn command(script: &Path, target: &str, out_dir: &Path, vars: &[(&str, &str)]) -> Command {
    let mut command = Command::new(script);
    command
        .current_dir(CRATE)
        .env_clear()
        .env("PATH", std::env::var_os("PATH").unwrap())
        .env("OUT_DIR", out_dir)
        .env("TARGET", target)
        .env("HOST", "x86_64-unknown-linux-gnu")
        .env("CARGO_MANIFEST_DIR", CRATE);
    for (name, value) in vars {
        command.env(name, value);
    }
    command
}

/// An executable shell script at `path` that runs `body`: a stand-in for a tool the build script
/// runs.
#[allow(dead_code)]
pub fn shell_script(path: &Path, body: &str) {
    use std::os::unix::fs::PermissionsExt;
    std::fs::write(path, format!("#!/bin/sh\n{body}\n")).unwrap();
    std::fs::set_permissions(path, std::fs::Permissions::from_mode(0o755)).unwrap();
}
