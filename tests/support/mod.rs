//! A compile-fail harness: each case is a snippet that must fail to compile with exactly one
//! error, whose message and primary span are pinned.

mod fixture;
mod json;
mod rustc;

use std::fmt::Write as _;
use std::path::Path;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::{fs, process, thread};

/// Compiles every `(snippet, message)` of `cases` in parallel, each linked against the
/// proc-macro `crates`, and panics listing every case whose errors are not exactly `message` at
/// the snippet's marked span. See `fixture::fixture` for how a snippet is written.
pub fn check_errors(crates: &[&str], cases: &[(&str, &str)]) {
    let compiler = rustc::Compiler::new(crates);
    // One folder per run: others may run the same suite in the same tree at the same time.
    let dir =
        Path::new(env!("CARGO_TARGET_TMPDIR")).join(format!("compile_fail-{}", process::id()));
    fs::create_dir_all(&dir).unwrap_or_else(|error| panic!("cannot create {dir:?}: {error}"));

    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    let workers = thread::available_parallelism()
        .map_or(1, |n| n.get())
        .min(cases.len());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::Relaxed);
                let Some(&(snippet, message)) = cases.get(index) else {
                    break;
                };
                if let Err(failure) = check(&compiler, &dir, index, snippet, message) {
                    failures.lock().unwrap().push((index, failure));
                }
            });
        }
    });

    let mut failures = failures.into_inner().unwrap();
    if failures.is_empty() {
        let _ = fs::remove_dir_all(&dir);
        return;
    }
    failures.sort();
    let mut report = format!("{} of {} cases failed:\n", failures.len(), cases.len());
    for (_, failure) in &failures {
        report.push_str(failure);
    }
    let _ = write!(report, "(fixtures kept in {})", dir.display());
    panic!("{report}");
}

fn check(
    compiler: &rustc::Compiler,
    dir: &Path,
    index: usize,
    snippet: &str,
    message: &str,
) -> Result<(), String> {
    let fixture = fixture::fixture(snippet);
    let file = dir.join(format!("case{index}.rs"));
    let failure = |found: String| {
        format!(
            "\ncase {index}: {snippet:?}\n  expected: {message:?} at {}\n  found:{found}\n",
            fixture.expected
        )
    };
    let errors = compiler
        .errors(&file, &fixture.source)
        .map_err(|reason| failure(format!(" {reason}")))?;
    let expected = [(file.to_string_lossy().into_owned(), fixture.expected)];
    match errors.as_slice() {
        [error] if error.message == message && error.primary == expected => Ok(()),
        _ => {
            let mut found = String::new();
            for error in &errors {
                let _ = write!(found, "\n    {:?} at", error.message);
                for (file, range) in &error.primary {
                    let _ = write!(found, " {range} in {file}");
                }
            }
            if errors.is_empty() {
                found.push_str(" no error");
            }
            Err(failure(found))
        }
    }
}
