//! Every fault of `encode_int!`, and one of `encode_oid!`, whose faults all point at the
//! invocation, gives the macro's own message at its place and no other error, in crates of every
//! edition, with std and without; valid input expands in each of them too.

mod support;

use support::assertions::{built, check_item};
use support::messages::*;
use support::{check_every_macro, error, CrateKind};

/// `(edition, no_std)`: edition 2015 is every crate whose manifest names no edition.
#[rustfmt::skip]
const CRATES: &[(&str, bool)] = &[
    ("2015", false),
    ("2015", true),
    ("2018", false),
    ("2021", false),
    ("2021", true),
    ("2024", false),
];

/// `(body of fn f(), message)`, the span marked ⟦…⟧ as in `compile_fail.rs`: each fault that
/// `encode_int!` reports at a token (the last one at a token a `macro_rules!` forwarded), the
/// one it reports at the invocation, and one of `encode_oid!`, which reports all at the
/// invocation.
#[rustfmt::skip]
const CASES: &[(&str, &str)] = &[
    ("let _ = x690_literals::encode_int!(⟦-⟧1);", NEGATIVE),
    ("let _ = x690_literals::encode_int!(⟦1.5⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(1 ⟦2⟧);", EXTRA),
    ("let _ = x690_literals::encode_int!(⟦18446744073709551616⟧);", TOO_LARGE),
    ("macro_rules! int { ($e:expr) => { x690_literals::encode_int!(⟦$e⟧) }; }\nlet _ = int!(x);", NOT_INTEGER),
    ("let _ = ⟦x690_literals::encode_int!()⟧;", NO_INPUT),
    ("let _ = ⟦x690_literals::encode_oid!(3.1)⟧;", TOO_BIG),
];

/// `(expansion, octets)`: valid input of each macro.
const VALID: &[(&str, &[u8])] = &[
    ("encode_oid!(1.2.840)", &[0x2a, 0x86, 0x48]),
    ("encode_int!(0x0100)", &[0x01, 0x00]),
];

#[test]
fn every_fault_in_every_edition() {
    let mut valid = String::new();
    for &(expansion, octets) in VALID {
        valid += &check_item(expansion, expansion, octets);
    }
    let mut cases = Vec::new();
    for &(edition, no_std) in CRATES {
        let kind = CrateKind { edition, no_std };
        let crate_name = if no_std {
            format!("edition {edition}, no_std")
        } else {
            format!("edition {edition}")
        };
        cases.push(built(&format!("{crate_name}: valid input"), &valid).in_crate(kind));
        for &(snippet, message) in CASES {
            let name = format!("{crate_name}: {snippet:?}");
            cases.push(error(&name, snippet, message).in_crate(kind));
        }
    }
    check_every_macro("every_fault_in_every_edition", cases);
}
