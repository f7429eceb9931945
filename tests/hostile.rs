//! Hostile input through the real compiler: huge, deeply nested, forwarded and unusual tokens each
//! give their expansion or their exact compile error, never a panicking macro or a broken compiler.
//!
//! Every source is generated here. Expansions are checked while the source compiles, by constant
//! assertions against the octets computed in this file.

#[path = "support/base128.rs"]
mod base128;
mod support;

use base128::base128;
use std::fmt::Write as _;
use support::assertions::{built, byte_string, check_item};
use support::messages::*;
use support::{check, check_every_macro, error};

const MEGABYTE: usize = 1 << 20;

#[test]
fn hundred_thousand_arcs() {
    const COUNT: usize = 100_000;
    // Mostly arcs of one octet, so that the compiler's own work on the array stays small; every
    // hundredth one climbs through the powers of two, and the last is the largest arc.
    let arcs: Vec<u128> = (0..COUNT)
        .map(|k| {
            if k == COUNT - 1 {
                u128::MAX
            } else if k % 100 == 99 {
                1 << (k / 100 % 128)
            } else {
                (k % 128) as u128
            }
        })
        .collect();
    let relative: Vec<String> = arcs.iter().map(u128::to_string).collect();
    // The compiler prints a long relative identifier as `rel`, a line break, then the arcs. The
    // absolute one is laid out as rustfmt lays out a long chain: ` .` before each arc and a line
    // break every few arcs.
    let mut absolute = String::from("2.39");
    for (k, arc) in arcs.iter().enumerate().skip(2) {
        absolute.push_str(if k % 8 == 0 { "\n    ." } else { " ." });
        absolute.push_str(&arc.to_string());
    }
    let mut absolute_octets = vec![2 * 40 + 39];
    absolute_octets.extend(base128(arcs[2..].iter().copied()));

    check(
        "hundred_thousand_arcs",
        vec![
            built(
                "relative",
                &check_item(
                    "100000 relative arcs",
                    &format!("encode_oid!(rel {})", relative.join(".")),
                    &base128(arcs.iter().copied()),
                ),
            ),
            built(
                "absolute",
                &check_item(
                    "2.39 and 99998 arcs",
                    &format!("encode_oid!({absolute})"),
                    &absolute_octets,
                ),
            ),
        ],
    );
}

#[test]
fn megabyte_literals() {
    let zeros = "0".repeat(MEGABYTE);
    let items = [
        ("zeros then 5", format!("encode_int!({zeros}5)"), vec![5]),
        (
            "5 then underscores",
            format!("encode_int!(5{})", "_".repeat(MEGABYTE)),
            vec![5],
        ),
        (
            "hex zeros then ff",
            format!("encode_int!(0x{zeros}ff)"),
            vec![0xff],
        ),
        (
            "7 and a megabyte suffix",
            format!("encode_int!(7{})", "z".repeat(MEGABYTE)),
            vec![7],
        ),
        (
            "an arc of zeros then 5",
            format!("encode_oid!(1.2.{zeros}5)"),
            vec![0x2a, 5],
        ),
    ];
    let mut checks = String::new();
    for (name, expansion, octets) in &items {
        checks.push_str(&check_item(name, expansion, octets));
    }
    let invocation = |text: &str| format!("let _ = x690_literals::{text};");
    check_every_macro(
        "megabyte_literals",
        vec![
            built("accepted", &checks),
            error(
                "1 then a megabyte of zeros",
                &invocation(&format!("encode_int!(⟦1{zeros}⟧)")),
                TOO_LARGE,
            ),
            error(
                "0b1 then a megabyte of zeros",
                &invocation(&format!("encode_int!(⟦0b1{zeros}⟧)")),
                TOO_LARGE,
            ),
            error(
                "minus a megabyte of nines",
                &invocation(&format!("encode_int!(⟦-⟧{})", "9".repeat(MEGABYTE))),
                NEGATIVE,
            ),
            error(
                "an arc of a megabyte of digits",
                &format!("let _ = ⟦x690_literals::encode_oid!(1.2.1{zeros})⟧;"),
                UNREADABLE,
            ),
        ],
    );
}

#[test]
fn twenty_forwarding_macros() {
    let expr = |name: &str, last: &str| chain(name, "$e:expr", "$e", last);
    let tokens = |name: &str, last: &str| chain(name, "$($t:tt)*", "$($t)*", last);
    let mut built_source = [
        expr("oid_expr", "x690_literals::encode_oid!($e)"),
        expr("int_expr", "x690_literals::encode_int!($e)"),
        tokens("oid_tokens", "x690_literals::encode_oid!($($t)*)"),
        tokens("int_tokens", "x690_literals::encode_int!($($t)*)"),
    ]
    .concat();
    let items: [(&str, &[u8]); 8] = [
        (
            "oid_expr0!(1.2.840.113549.1.1.11)",
            &[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b],
        ),
        ("oid_expr0!(2.5.4 .3)", &[0x55, 0x04, 0x03]),
        ("oid_tokens0!(rel 8571.3.2)", &[0xc2, 0x7b, 0x03, 0x02]),
        ("oid_tokens0!(2.39)", &[0x77]),
        ("int_expr0!(0x0100)", &[0x01, 0x00]),
        ("int_expr0!(18446744073709551615)", &[0xff; 8]),
        ("int_tokens0!(300u8)", &[0x01, 0x2c]),
        ("int_tokens0!(0)", &[]),
    ];
    for (expansion, octets) in items {
        built_source.push_str(&check_item(expansion, expansion, octets));
    }

    check_every_macro(
        "twenty_forwarding_macros",
        vec![
            built("expansions", &built_source),
            error(
                "a string through expr",
                &(expr("m", "x690_literals::encode_int!(⟦$e⟧)") + "let _ = m0!(\"x\");"),
                NOT_INTEGER,
            ),
            error(
                "-5 through expr",
                &(expr("m", "x690_literals::encode_int!($e)") + "let _ = m0!(⟦-⟧5);"),
                NEGATIVE,
            ),
            error(
                "5 6 through tokens",
                &(tokens("m", "x690_literals::encode_int!($($t)*)") + "let _ = m0!(5 ⟦6⟧);"),
                EXTRA,
            ),
            error(
                "3.1 through expr",
                &(expr("m", "⟦x690_literals::encode_oid!($e)⟧") + "let _ = m0!(3.1);"),
                TOO_BIG,
            ),
            error(
                "rel 1. through tokens",
                &(tokens("m", "⟦x690_literals::encode_oid!($($t)*)⟧") + "let _ = m0!(rel 1.);"),
                UNREADABLE,
            ),
        ],
    );
}

#[test]
fn ten_thousand_invocations() {
    const COUNT: u64 = 10_000;
    let mut table = String::from("const EXPANSIONS: &[&[u8]] = &[\n");
    let mut expected = Vec::new();
    for i in 0..COUNT {
        // Values of every size from eight octets down to none.
        let value = i
            .wrapping_mul(0x9e37_79b9_7f4a_7c15)
            .checked_shr((i % 65) as u32)
            .unwrap_or(0);
        let (invocation, octets) = match i % 6 {
            0 => (format!("encode_int!({value})"), int_octets(value)),
            1 => (format!("encode_int!({value:#x}u64)"), int_octets(value)),
            2 => (format!("encode_int![{value:#b}]"), int_octets(value)),
            3 => (format!("encode_int!{{{value:#o}_u64}}"), int_octets(value)),
            4 => {
                let (first, second) = (i % 3, i % 40);
                let mut octets = vec![(first * 40 + second) as u8];
                octets.extend(base128([value.into(), i.into()]));
                (format!("encode_oid!({first}.{second}.{value}.{i})"), octets)
            }
            _ => (
                format!("encode_oid![rel {value}.{i}]"),
                base128([value.into(), i.into()]),
            ),
        };
        let _ = writeln!(table, "    &{invocation},");
        expected.push(octets.len() as u8);
        expected.extend(octets);
    }
    let _ = write!(
        table,
        "];

/// `expected` holds, for each expansion in turn, its length in one octet, then its octets.
const fn all_same(expansions: &[&[u8]], expected: &[u8]) -> bool {{
    let (mut i, mut at) = (0, 0);
    while i < expansions.len() {{
        let octets = expansions[i];
        if expected[at] as usize != octets.len() {{
            return false;
        }}
        let mut j = 0;
        while j < octets.len() {{
            if octets[j] != expected[at + 1 + j] {{
                return false;
            }}
            j += 1;
        }}
        at += 1 + octets.len();
        i += 1;
    }}
    at == expected.len()
}}

const _: () = assert!(all_same(EXPANSIONS, {}), \"{COUNT} invocations\");
",
        byte_string(&expected)
    );

    check_every_macro(
        "ten_thousand_invocations",
        vec![built("invocations", &table)],
    );
}

/// One token of each kind, written where it must be reported: `(name, as the first token, after
/// a literal)`. A group is reported at its opening delimiter when first and as a whole after.
const TOKENS: &[(&str, &str, &str)] = &[
    ("string", "⟦\"a b\"⟧", "⟦\"a b\"⟧"),
    (
        "raw string with a line break",
        "⟦r#\"a\nb\"#⟧",
        "⟦r#\"a\nb\"#⟧",
    ),
    ("byte string", "⟦b\"a\"⟧", "⟦b\"a\"⟧"),
    ("raw byte string", "⟦br\"a\"⟧", "⟦br\"a\"⟧"),
    ("C string", "⟦c\"a\"⟧", "⟦c\"a\"⟧"),
    ("character", "⟦'c'⟧", "⟦'c'⟧"),
    ("byte", "⟦b'c'⟧", "⟦b'c'⟧"),
    ("lifetime", "⟦'a⟧", "⟦'a⟧"),
    ("identifier ü", "⟦ü⟧", "⟦ü⟧"),
    ("identifier Ω", "⟦Ω⟧", "⟦Ω⟧"),
    ("raw identifier", "⟦r#type⟧", "⟦r#type⟧"),
    ("punctuation", "⟦$⟧", "⟦$⟧"),
    ("doc comment", "⟦/// doc⟧\n", "⟦/// doc⟧\n"),
    ("inner doc comment", "⟦//! doc⟧\n", "⟦//! doc⟧\n"),
    (
        "block doc comment with a line break",
        "⟦/** a\nb */⟧",
        "⟦/** a\nb */⟧",
    ),
    ("parentheses", "⟦(⟧5)", "⟦(5)⟧"),
    ("brackets", "⟦[⟧5]", "⟦[5]⟧"),
    ("braces", "⟦{⟧5}", "⟦{5}⟧"),
    ("nested groups", "⟦(⟧[{()}])", "⟦([{()}])⟧"),
];

#[test]
fn every_kind_of_token() {
    let int = |marked: &str| format!("let _ = x690_literals::encode_int!({marked});");
    let mut cases = Vec::new();
    for &(name, first, after) in TOKENS {
        cases.push(error(&format!("int: {name}"), &int(first), NOT_INTEGER));
        cases.push(error(
            &format!("int: 5 then {name}"),
            &int(&format!("5 {after}")),
            EXTRA,
        ));
        let token = unmarked(first);
        cases.push(error(
            &format!("oid: 1.2.{name}"),
            &format!("let _ = ⟦x690_literals::encode_oid!(1.2.{token})⟧;"),
            UNREADABLE,
        ));
    }
    for (name, snippet, message) in [
        ("int: a float", "let _ = x690_literals::encode_int!(⟦5.0⟧);", NOT_INTEGER),
        ("int: - then a word", "let _ = x690_literals::encode_int!(⟦-⟧x);", NOT_INTEGER),
        (
            "int: $crate",
            "macro_rules! m { () => { x690_literals::encode_int!(⟦$crate⟧) }; }\nlet _ = m!();",
            NOT_INTEGER,
        ),
        (
            "int: 5 then $crate",
            "macro_rules! m { () => { x690_literals::encode_int!(5 ⟦$crate⟧::x) }; }\nlet _ = m!();",
            EXTRA,
        ),
        (
            "oid: $crate",
            "macro_rules! m { () => { ⟦x690_literals::encode_oid!($crate.1)⟧ }; }\nlet _ = m!();",
            UNREADABLE,
        ),
    ] {
        cases.push(error(name, snippet, message));
    }
    check_every_macro("every_kind_of_token", cases);
}

#[test]
fn deep_and_long_inputs() {
    let parens = |inner: &str| format!("{}{inner}{}", "(".repeat(200), ")".repeat(200));
    let mixed = format!("{}{}", "([{".repeat(70), "}])".repeat(70));
    // Every kind of token, many times over and spaced out: far wider than the compiler prints on
    // one line. Reported at the token marked before it.
    let long: String = (0..40)
        .flat_map(|_| TOKENS.iter().map(|&(_, first, _)| unmarked(first)))
        .collect::<Vec<_>>()
        .join(" ");
    let int = |marked: &str| format!("let _ = x690_literals::encode_int!({marked});");
    let oid = |tokens: &str| format!("let _ = ⟦x690_literals::encode_oid!({tokens})⟧;");
    check_every_macro(
        "deep_and_long_inputs",
        vec![
            error(
                "int: 5 in 200 parentheses",
                &int(&format!("⟦(⟧{}", &parens("5")[1..])),
                NOT_INTEGER,
            ),
            error(
                "int: 5 then 210 mixed groups",
                &int(&format!("5 ⟦{mixed}⟧")),
                EXTRA,
            ),
            error(
                "int: long mixed tokens",
                &int(&format!("⟦\"first\"⟧ {long}")),
                NOT_INTEGER,
            ),
            error(
                "int: 5 then long mixed tokens",
                &int(&format!("5 ⟦\"first\"⟧ {long}")),
                EXTRA,
            ),
            error(
                "oid: 1.2 in 200 parentheses",
                &oid(&parens("1.2")),
                UNREADABLE,
            ),
            error(
                "oid: 1.2 then 210 mixed groups",
                &oid(&format!("1.2 {mixed}")),
                UNREADABLE,
            ),
            error(
                "oid: 1.2 then long mixed tokens",
                &oid(&format!("1.2.{long}")),
                UNREADABLE,
            ),
            error(
                "oid: rel then long mixed tokens",
                &oid(&format!("rel 1.2 {long}")),
                UNREADABLE,
            ),
            // Invisible groups that another proc macro nests, far deeper than the compiler
            // prints a token stream without running out of stack.
            built(
                "100000 invisible groups",
                &[
                    check_item(
                        "oid in 100000 groups",
                        "x690_literals_test_macros::nested_invisible_oid!(100000 1.2.840.113549)",
                        &[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d],
                    ),
                    check_item(
                        "rel oid in 100000 groups",
                        "x690_literals_test_macros::nested_invisible_oid!(100000 rel +5.6)",
                        &[5, 6],
                    ),
                    check_item(
                        "int in 100000 groups",
                        "x690_literals_test_macros::nested_invisible!(100000 0x0100)",
                        &[1, 0],
                    ),
                ]
                .concat(),
            ),
            error(
                "oid: 1..2 in 100000 invisible groups",
                "let _ = ⟦x690_literals_test_macros::nested_invisible_oid!(100000 1..2)⟧;",
                UNREADABLE,
            ),
            error(
                "int: x in 100000 invisible groups",
                "let _ = x690_literals_test_macros::nested_invisible!(⟦100000⟧ x);",
                NOT_INTEGER,
            ),
        ],
    );
}

/// Twenty macros `{name}0` to `{name}19`, each passing its input, matched by `fragment` and
/// written back as `forward`, to the next; the last one expands to `last`.
fn chain(name: &str, fragment: &str, forward: &str, last: &str) -> String {
    let mut rules = String::new();
    for level in 0..20 {
        let body = match level {
            19 => last.to_owned(),
            _ => format!("{name}{}!({forward})", level + 1),
        };
        let _ = writeln!(
            rules,
            "macro_rules! {name}{level} {{ ({fragment}) => {{ {body} }}; }}"
        );
    }
    rules
}

/// `marked` without its ⟦…⟧ markers.
fn unmarked(marked: &str) -> String {
    marked.replace(['⟦', '⟧'], "")
}

/// Big-endian, without leading zero octets.
fn int_octets(value: u64) -> Vec<u8> {
    let bytes = value.to_be_bytes();
    let zeros = bytes.iter().take_while(|&&b| b == 0).count();
    bytes[zeros..].to_vec()
}
