//! The compile errors of the macros through the real compiler: exactly one error per case, its
//! message and the span it points at.

mod support;

/// The proc-macro crates the cases may name.
const CRATES: &[&str] = &["x690_literals"];

const TOO_BIG: &str = "Invalid OID(First components are too big)";
const TOO_FEW: &str = "Invalid OID(Need at least two components for non-relative oid)";
const UNREADABLE: &str = "Invalid OID(Could not parse OID)";

/// `(body of fn f(), message)`: ⟦ and ⟧ enclose where the one error must point. A macro's own
/// error covers the whole invocation, from the start of its path (a leading `::` included) to
/// the closing delimiter; behind a `macro_rules!`, the invocation in the rule's body.
const CASES: &[(&str, &str)] = &[
    ("let _ = ⟦x690_literals::encode_oid!(3.1)⟧;", TOO_BIG),
    ("let _ = ⟦::x690_literals::encode_oid!(2.40)⟧;", TOO_BIG),
    ("const _: [u8; 2] = ⟦x690_literals::encode_oid!{3.1}⟧;", TOO_BIG),
    ("let _ = ⟦x690_literals::encode_oid!(1)⟧;", TOO_FEW),
    ("use x690_literals::encode_oid;\nlet _ = ⟦encode_oid![7]⟧;", TOO_FEW),
    ("let _ = (\"é\", ⟦x690_literals::encode_oid!(7)⟧);", TOO_FEW),
    ("let _ = ⟦x690_literals::encode_oid!(rel)⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!()⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!(1..2)⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!(1.2.)⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!(\"1.2\")⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!(1.2.340282366920938463463374607431768211456)⟧;", UNREADABLE),
    ("let _ = ⟦x690_literals::encode_oid!(1.2.8 40)⟧;", UNREADABLE),
    ("let _: [u8; 1] = x690_literals::encode_oid!(1.2);\nlet _ = ⟦x690_literals::encode_oid!(\n    2.5.4.3.\n)⟧;", UNREADABLE),
    ("macro_rules! oid { ($e:expr) => { ⟦x690_literals::encode_oid!($e)⟧ }; }\nlet _ = oid!(3.1);", TOO_BIG),
    ("macro_rules! oid { ($($t:tt)*) => { ⟦x690_literals::encode_oid!($($t)*)⟧ }; }\nlet _ = oid!(1.2.);", UNREADABLE),
];

#[test]
fn compile_errors() {
    support::check_errors(CRATES, CASES);
}
