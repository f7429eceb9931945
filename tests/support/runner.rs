//! Compiles a test's cases in as few compiler runs as their kinds allow and reports each case
//! that did not end as expected, by name, with what was expected and what was found.

use super::fixture::{fixture, Range};
use super::outcome::{compile_all, Outcome, Source};
use super::rustc::{Compiler, Error};
use std::fmt::Write as _;
use std::path::{Path, PathBuf};
use std::{fs, process};

/// The crates every case may name.
const EXTERNS: &[&str] = &["x690_literals", "x690_literals_test_macros"];

/// The crate a case is compiled in: its edition, and whether its root is `#![no_std]`.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct CrateKind {
    pub edition: &'static str,
    pub no_std: bool,
}

/// The crate of every case that names no other.
const EDITION_2021: CrateKind = CrateKind {
    edition: "2021",
    no_std: false,
};

/// One case: its name in a report, its source, how it must end and the crate it is compiled in.
pub struct Case {
    name: String,
    source: String,
    expected: Expected,
    kind: CrateKind,
}

impl Case {
    /// The same case in a crate of `kind`. A crate that must build is the case's source, which
    /// then starts with `#![no_std]` if asked and, in edition 2015, declares the macros' crate,
    /// as such a crate must before it imports from one; error cases are modules of a root the
    /// runner writes, and the attribute goes there.
    // Only the edition and editor suites compile cases in other crates.
    #[allow(dead_code)]
    pub fn in_crate(mut self, kind: CrateKind) -> Case {
        if let Expected::Built = self.expected {
            if kind.edition == "2015" {
                self.source.insert_str(0, "extern crate x690_literals;\n");
            }
            if kind.no_std {
                self.source.insert_str(0, "#![no_std]\n");
            }
        }
        self.kind = kind;
        self
    }
}

enum Expected {
    Built,
    /// Exactly these errors in the case's own file, in the order given, each with its message at
    /// its place.
    Errors(Vec<(&'static str, Range)>),
}

/// A crate that must build: `source` is its whole text, a batch of items whose expansions are
/// checked by constant assertions as it compiles (see `assertions`).
pub fn built(name: &str, source: String) -> Case {
    Case {
        name: name.to_owned(),
        source,
        expected: Expected::Built,
        kind: EDITION_2021,
    }
}

/// The body of a function that must fail with `message` at the span marked ⟦…⟧ in `snippet`,
/// and with no other error. See `fixture::fixture` for how the span is marked.
pub fn error(name: &str, snippet: &str, message: &'static str) -> Case {
    let fixture = fixture(snippet);
    assert!(fixture.lexer.is_none(), "{snippet:?} marks a lexer error");
    Case {
        name: name.to_owned(),
        source: fixture.source,
        expected: Expected::Errors(vec![(message, fixture.expected)]),
        kind: EDITION_2021,
    }
}

/// The body of a function with a token the compiler's lexer rejects: it must fail with the
/// compiler's `lexer_message` at the span marked ⟨…⟩, then with `message` at the span marked
/// ⟦…⟧, and with no other error.
// Each test binary compiles this module whole; only the compile-error suite calls this.
#[allow(dead_code)]
pub fn error_after_lexer(
    name: &str,
    snippet: &str,
    lexer_message: &'static str,
    message: &'static str,
) -> Case {
    let fixture = fixture(snippet);
    let lexer = fixture
        .lexer
        .unwrap_or_else(|| panic!("no lexer error marked in {snippet:?}"));
    Case {
        name: name.to_owned(),
        source: fixture.source,
        expected: Expected::Errors(vec![(lexer_message, lexer), (message, fixture.expected)]),
        kind: EDITION_2021,
    }
}

/// `check`, for a test that must cover every macro of `X690_EXPANDERS`: first, each one must be
/// invoked (`name!`) by at least one case, so that a new expander fails here until its cases are
/// written.
#[allow(dead_code)] // Only the suites that must cover every macro use it.
pub fn check_every_macro(test: &str, cases: Vec<Case>) {
    let missing: Vec<&str> = super::expanders::MACROS
        .iter()
        .copied()
        .filter(|name| {
            let invocation = format!("{name}!");
            !cases.iter().any(|case| case.source.contains(&invocation))
        })
        .collect();
    assert!(
        missing.is_empty(),
        "{test}: no case invokes {missing:?}; write their cases"
    );
    check(test, cases);
}

/// Compiles `cases` and panics listing each one that did not end as expected, and every error
/// that belongs to no case. `test` names the folder the sources are written to.
pub fn check(test: &str, cases: Vec<Case>) {
    let count = cases.len();
    if let Some(failures) = failures(test, cases) {
        panic!(
            "{} of {count} cases failed:\n{}(sources kept in {})",
            failures.cases.len(),
            failures.report,
            failures.dir.display()
        );
    }
}

/// What `failures` found wrong.
pub struct Failures {
    /// The indices of the cases that did not end as expected.
    pub cases: Vec<usize>,
    /// Each of them with what was expected and what was found, then the errors of no case.
    report: String,
    /// Where the sources are kept.
    dir: PathBuf,
}

/// Compiles `cases` as `check` does, and gives what went wrong: `None` when every case ended as
/// expected and no error belongs to none.
///
/// A case that must build is a crate of its own, and these crates are compiled in parallel. The
/// error cases of one kind of crate are the modules of one crate, a file each: the compiler
/// starts once for all of them, and each error tells its case by the file it points into.
pub fn failures(test: &str, cases: Vec<Case>) -> Option<Failures> {
    // One folder per run and test: others may run the same suite in the same tree at once.
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(format!("{test}-{}", process::id()));
    fs::create_dir_all(&dir).unwrap_or_else(|error| panic!("cannot create {dir:?}: {error}"));
    let files: Vec<String> = (0..cases.len())
        .map(|index| format!("{}/case{index}.rs", dir.display()))
        .collect();
    let plan = plan(&cases, &files);
    let outcomes = compile_all(&Compiler::new(EXTERNS), &dir, &plan.crates);

    let sources: Vec<(&str, &str)> = files
        .iter()
        .zip(&cases)
        .map(|(file, case)| (file.as_str(), case.source.as_str()))
        .collect();
    let describe = |errors: &[&Error]| describe(errors, &dir, &sources);
    let mut report = String::new();
    let mut failed = Vec::new();
    for (((index, case), file), &judge) in cases.iter().enumerate().zip(&files).zip(&plan.judge) {
        let outcome = &outcomes[judge];
        let (wanted, found) = match case.expected {
            Expected::Built => (
                "built, every assertion holding".to_owned(),
                built_failure(outcome, describe),
            ),
            Expected::Errors(ref wanted) => (
                wanted
                    .iter()
                    .map(|(message, at)| format!("{message:?} at {at}"))
                    .collect::<Vec<_>>()
                    .join(", then "),
                error_failure(file, wanted, outcome, describe),
            ),
        };
        if let Some(found) = found {
            failed.push(index);
            let gap = if found.starts_with('\n') { "" } else { " " };
            let _ = write!(
                report,
                "\ncase{index} ({}):\n  expected: {wanted}\n  found:{gap}{found}\n",
                case.name
            );
        }
    }
    for &(_, index) in &plan.of_errors {
        let Outcome::Rejected(errors) = &outcomes[index] else {
            continue;
        };
        let strays: Vec<&Error> = errors
            .iter()
            .filter(|error| !error.primary.iter().any(|(file, _)| files.contains(file)))
            .collect();
        if !strays.is_empty() {
            let name = &plan.crates[index].name;
            let _ = write!(
                report,
                "\nerrors of no case in {name}:{}\n",
                describe(&strays)
            );
        }
    }
    if report.is_empty() {
        let _ = fs::remove_dir_all(&dir);
        return None;
    }
    Some(Failures {
        cases: failed,
        report,
        dir,
    })
}

/// The crates that judge a test's cases.
#[derive(Default)]
struct Plan {
    crates: Vec<Source>,
    /// For each case, the index in `crates` of the one that judges it.
    judge: Vec<usize>,
    /// Each kind's crate of error cases, by its index in `crates`: every error of one must
    /// belong to a case.
    of_errors: Vec<(CrateKind, usize)>,
}

/// A crate of its own for each case that must build, and a crate for the error cases of each
/// kind, whose modules they are, each written to its file of `files`.
fn plan(cases: &[Case], files: &[String]) -> Plan {
    let mut plan = Plan::default();
    for ((index, case), file) in cases.iter().enumerate().zip(files) {
        let judge = match case.expected {
            Expected::Built => {
                plan.crates.push(Source {
                    name: format!("case{index}"),
                    edition: case.kind.edition,
                    text: case.source.clone(),
                });
                plan.crates.len() - 1
            }
            Expected::Errors(..) => {
                fs::write(file, &case.source)
                    .unwrap_or_else(|error| panic!("cannot write {file:?}: {error}"));
                let judge = plan.errors_crate(case.kind);
                let _ = writeln!(plan.crates[judge].text, "mod case{index};");
                judge
            }
        };
        plan.judge.push(judge);
    }
    plan
}

impl Plan {
    /// The index of the crate of error cases of `kind`, begun on first use.
    fn errors_crate(&mut self, kind: CrateKind) -> usize {
        if let Some(&(_, index)) = self.of_errors.iter().find(|(of, _)| *of == kind) {
            return index;
        }
        let mut name = String::from("errors");
        if kind != EDITION_2021 {
            name = format!("{name}_{}", kind.edition);
        }
        let mut text = String::new();
        if kind.no_std {
            name.push_str("_no_std");
            text.push_str("#![no_std]\n");
        }
        let index = self.crates.len();
        self.crates.push(Source {
            name,
            edition: kind.edition,
            text,
        });
        self.of_errors.push((kind, index));
        index
    }
}

/// What was wrong with the outcome of a crate that must build, if anything.
fn built_failure(outcome: &Outcome, describe: impl Fn(&[&Error]) -> String) -> Option<String> {
    match outcome {
        Outcome::Built => None,
        Outcome::Broke(reason) => Some(format!("the compiler broke: {}", brief(reason))),
        Outcome::Rejected(errors) => Some(describe(&errors.iter().collect::<Vec<_>>())),
    }
}

/// What was wrong with the errors in `file`, if anything: exactly those of `wanted`, each message
/// at its place and in that order.
fn error_failure(
    file: &str,
    wanted: &[(&str, Range)],
    outcome: &Outcome,
    describe: impl Fn(&[&Error]) -> String,
) -> Option<String> {
    let errors = match outcome {
        Outcome::Broke(reason) => return Some(format!("the compiler broke: {}", brief(reason))),
        Outcome::Built => return Some("no error".to_owned()),
        Outcome::Rejected(errors) => errors,
    };
    let mine: Vec<&Error> = errors
        .iter()
        .filter(|error| error.primary.iter().any(|(path, _)| path == file))
        .collect();
    let is_wanted = |(error, (message, at)): (&&Error, &(&str, Range))| {
        error.message == *message && error.primary == [(file.to_owned(), *at)]
    };
    if mine.len() == wanted.len() && mine.iter().zip(wanted).all(is_wanted) {
        None
    } else if mine.is_empty() {
        Some("no error".to_owned())
    } else {
        Some(describe(&mine))
    }
}

/// Each error's message and places, files named within `dir`, and the line of each place that
/// lies in one of the `(file, source)` of `sources`: in a batch of assertions, the line names
/// the assertion. A macro's or the compiler's own failure is marked as such.
fn describe(errors: &[&Error], dir: &Path, sources: &[(&str, &str)]) -> String {
    let dir = format!("{}/", dir.display());
    let mut found = String::new();
    for error in errors {
        let _ = write!(found, "\n    {:?} at", brief(&error.message));
        for (file, range) in &error.primary {
            let _ = write!(
                found,
                " {range} in {}",
                file.strip_prefix(&dir).unwrap_or(file)
            );
        }
        if error.primary.is_empty() {
            found.push_str(" no place");
        }
        if is_breakdown(&error.message) {
            found.push_str(" (a macro or the compiler broke)");
        }
        for (file, range) in &error.primary {
            let source = sources.iter().find(|(path, _)| path == file);
            let line = source.and_then(|(_, source)| source.lines().nth(range.start.line - 1));
            if let Some(line) = line {
                let _ = write!(
                    found,
                    "\n      {} | {}",
                    range.start.line,
                    brief(line.trim())
                );
            }
        }
    }
    found
}

/// Errors that are the compiler's or a macro's failure, not a verdict on the source.
fn is_breakdown(message: &str) -> bool {
    message.starts_with("proc macro panicked") || message.contains("internal compiler error")
}

/// `text`, cut short: the compiler quotes whole invocations, a megabyte long in some cases.
fn brief(text: &str) -> String {
    match text.char_indices().nth(300) {
        Some((end, _)) => format!("{}… ({} bytes)", &text[..end], text.len()),
        None => text.to_owned(),
    }
}
