//! Compiles generated sources against the built macros, the way a user's crate is compiled, and
//! checks how each case ends: a crate that builds, or one error with its message at its place.
//!
//! A test gathers its cases, `error(name, snippet, message)` with the span marked ⟦…⟧ in the
//! snippet and the message one of `messages`, or `assertions::built(name, items)`, and hands
//! them all to one `check`. Expansions that need no generated source are checked in place with
//! `rows.rs`.

// Not every test binary that includes the harness uses all of it.
#[allow(dead_code)]
pub mod assertions;
// Generated with the Rust mirror of the header; not every test binary reads it.
#[allow(dead_code)]
pub mod expanders;
mod fixture;
// Public for the editor's proc-macro server client too, which reads JSON and finds the macros'
// builds the same way.
pub mod json;
// Each test binary compiles this module whole and expects only some of the messages.
#[allow(dead_code)]
pub mod messages;
mod outcome;
mod runner;
pub mod rustc;

// Each test binary uses some of them.
#[allow(unused_imports)]
pub use runner::{check, check_every_macro, error, error_after_lexer, failures, CrateKind};
