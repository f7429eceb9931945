//! How compiling a source ended, for many sources at once on all cores.

use super::rustc::{Compiler, Error};
use std::fs;
use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

#[derive(Debug)]
pub enum Outcome {
    /// No error, and the crate's metadata was written.
    Built,
    /// The compiler ran to its end and reported these errors, among them any macro's panic.
    Rejected(Vec<Error>),
    /// The source could not be written or the compiler run, or the compiler hit an internal
    /// error or a signal, printed other than JSON, or stopped with neither an error nor metadata.
    Broke(String),
}

/// A crate to compile: its name, which names its root file too, its edition and its root's text.
pub struct Source {
    pub name: String,
    pub edition: &'static str,
    pub text: String,
}

/// Compiles `source`, written to `file`, as a crate of `edition` into metadata beside it.
fn compile(compiler: &Compiler, file: &Path, edition: &str, source: &str) -> Outcome {
    // The compiler writes metadata only once it has finished without error, so its presence
    // tells a clean end from one cut short before any report.
    let metadata = metadata_path(file);
    let _ = fs::remove_file(&metadata);
    let errors = match compiler.errors(file, edition, source) {
        Ok(errors) => errors,
        Err(reason) => return Outcome::Broke(reason),
    };
    match (errors.is_empty(), metadata.exists()) {
        (false, _) => Outcome::Rejected(errors),
        (true, true) => Outcome::Built,
        (true, false) => Outcome::Broke("no error reported, yet no metadata written".to_owned()),
    }
}

/// Compiles each crate of `sources` as `<dir>/<name>.rs` on all cores; the outcomes come back in
/// the order of `sources`.
pub fn compile_all(compiler: &Compiler, dir: &Path, sources: &[Source]) -> Vec<Outcome> {
    let next = AtomicUsize::new(0);
    let outcomes = Mutex::new((0..sources.len()).map(|_| None).collect::<Vec<_>>());
    let workers = thread::available_parallelism()
        .map_or(1, |n| n.get())
        .min(sources.len());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::Relaxed);
                let Some(source) = sources.get(index) else {
                    break;
                };
                let file = dir.join(format!("{}.rs", source.name));
                let outcome = compile(compiler, &file, source.edition, &source.text);
                outcomes.lock().unwrap()[index] = Some(outcome);
            });
        }
    });
    outcomes
        .into_inner()
        .unwrap()
        .into_iter()
        .map(|outcome| outcome.expect("every source was compiled"))
        .collect()
}

fn metadata_path(file: &Path) -> PathBuf {
    let stem = file.file_stem().unwrap_or_default().to_string_lossy();
    file.with_file_name(format!("lib{stem}.rmeta"))
}
