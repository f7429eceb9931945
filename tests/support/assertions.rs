//! Crates that must build and check expansions as they compile: constant assertions that each
//! expansion gives the octets the test computed.

use super::runner::{self, Case};
use std::fmt::Write as _;

/// The head of every such crate: the macros in scope, and a comparison of octets the compiler
/// can evaluate.
const HEAD: &str = "use x690_literals::{encode_int, encode_oid};

const fn same(actual: &[u8], expected: &[u8]) -> bool {
    if actual.len() != expected.len() {
        return false;
    }
    let mut i = 0;
    while i < actual.len() {
        if actual[i] != expected[i] {
            return false;
        }
        i += 1;
    }
    true
}
";

/// A crate that must build: `items` after the head, most of them made by `check_item`.
pub fn built(name: &str, items: &str) -> Case {
    runner::built(name, format!("{HEAD}\n{items}"))
}

/// An item asserting that `expansion` gives `octets`; a failure names `name`.
pub fn check_item(name: &str, expansion: &str, octets: &[u8]) -> String {
    format!(
        "const _: () = assert!(same(&{expansion}, {}), {name:?});\n",
        byte_string(octets)
    )
}

/// A byte string literal holding `octets`.
pub fn byte_string(octets: &[u8]) -> String {
    let mut literal = String::with_capacity(4 * octets.len() + 3);
    literal.push_str("b\"");
    for octet in octets {
        let _ = write!(literal, "\\x{octet:02x}");
    }
    literal.push('"');
    literal
}
