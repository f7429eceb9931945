//! Runs the compiler over one fixture against the built proc-macro crates and reads its errors.

use super::fixture::{Position, Range};
use super::json::Json;
use std::env::consts::{DLL_EXTENSION, DLL_PREFIX};
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The compiler, and the crates every case may name, as cargo built them for this test.
pub struct Compiler {
    rustc: OsString,
    deps: PathBuf,
    externs: Vec<(String, PathBuf)>,
}

/// One error as the compiler reported it.
#[derive(Debug)]
pub struct Error {
    pub message: String,
    /// Where the error points; more than one place is possible, none for errors about the crate.
    pub primary: Vec<(String, Range)>,
}

impl Compiler {
    /// `$RUSTC` (else `rustc`) with each of `crates`, proc-macro crates by name, linked as the
    /// newest build beside this test executable, where cargo puts the dependencies of a test.
    pub fn new(crates: &[&str]) -> Compiler {
        let exe = std::env::current_exe().expect("the test executable has a path");
        let deps = exe.parent().expect("it lies in a folder").to_owned();
        let externs = crates
            .iter()
            .map(|&name| (name.to_owned(), newest_build(&deps, name)))
            .collect();
        Compiler {
            rustc: std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()),
            deps,
            externs,
        }
    }

    /// The errors of compiling `source`, written to `file`, as a crate of `edition` into metadata
    /// beside it. Warnings are left out. `Err` when the file could not be written, or the compiler
    /// could not be run, did not end normally or spoke other than JSON.
    pub fn errors(&self, file: &Path, edition: &str, source: &str) -> Result<Vec<Error>, String> {
        fs::write(file, source).map_err(|error| format!("cannot write {file:?}: {error}"))?;
        let name = file.file_stem().and_then(|stem| stem.to_str());
        let (Some(name), Some(dir)) = (name, file.parent()) else {
            return Err(format!("{file:?} does not name a crate"));
        };
        let mut command = Command::new(&self.rustc);
        command
            .args([
                "--edition",
                edition,
                "--crate-type",
                "lib",
                "--emit=metadata",
            ])
            .arg("--error-format=json")
            .args(["--crate-name", name])
            .arg("--out-dir")
            .arg(dir)
            .arg("-L")
            .arg(format!("dependency={}", self.deps.display()));
        for (crate_name, path) in &self.externs {
            command
                .arg("--extern")
                .arg(format!("{crate_name}={}", path.display()));
        }
        let output = command
            .arg(file)
            .output()
            .map_err(|error| format!("cannot run {:?}: {error}", self.rustc))?;
        // Errors end rustc with 1; an internal error or a panic escaping it with 101.
        match output.status.code() {
            Some(0 | 1) => {}
            Some(code) => return Err(format!("the compiler exited with status {code}")),
            None => return Err(format!("the compiler was stopped: {}", output.status)),
        }
        let stderr = String::from_utf8_lossy(&output.stderr);
        let mut errors = Vec::new();
        for line in stderr.lines().filter(|line| !line.trim().is_empty()) {
            let diagnostic = Json::parse(line)
                .map_err(|reason| format!("the compiler printed {line:?} ({reason})"))?;
            let message = diagnostic.get("message").as_str().unwrap_or_default();
            // The closing count is an error-level diagnostic of its own.
            if diagnostic.get("level").as_str() != Some("error")
                || message.starts_with("aborting due to")
            {
                continue;
            }
            let primary = diagnostic
                .get("spans")
                .elements()
                .iter()
                .filter(|span| span.get("is_primary").as_bool() == Some(true))
                .map(|span| {
                    let at = |line, column| Position {
                        line: span.get(line).as_usize().unwrap_or(0),
                        column: span.get(column).as_usize().unwrap_or(0),
                    };
                    let file = span.get("file_name").as_str().unwrap_or_default();
                    let range = Range {
                        start: at("line_start", "column_start"),
                        end: at("line_end", "column_end"),
                    };
                    (file.to_owned(), range)
                })
                .collect();
            errors.push(Error {
                message: message.to_owned(),
                primary,
            });
        }
        Ok(errors)
    }
}

/// The most recently built `<prefix><name>-<hash>.<extension>` in `deps`.
pub fn newest_build(deps: &Path, name: &str) -> PathBuf {
    let prefix = format!("{DLL_PREFIX}{name}-");
    let entries =
        fs::read_dir(deps).unwrap_or_else(|error| panic!("cannot list {deps:?}: {error}"));
    entries
        .filter_map(|entry| {
            let entry = entry.ok()?;
            let path = entry.path();
            let file_name = path.file_name()?.to_str()?;
            let is_build = file_name.starts_with(&prefix)
                && path.extension().and_then(|e| e.to_str()) == Some(DLL_EXTENSION);
            let modified = entry.metadata().ok()?.modified().ok()?;
            is_build.then_some((modified, path))
        })
        .max()
        .map(|(_, path)| path)
        .unwrap_or_else(|| panic!("no build of the proc-macro crate `{name}` in {deps:?}"))
}
