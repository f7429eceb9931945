//! The compile errors of the macros through the real compiler: exactly one error per case, its
//! message and the span it points at.

mod support;

use support::assertions::{built, check_item};
use support::messages::*;
use support::{check, check_every_macro, error, error_after_lexer, failures};

/// `(body of fn f(), message)`: ⟦ and ⟧ enclose where the one error must point. An `encode_oid!`
/// error covers the whole invocation, from the start of its path (a leading `::` included) to
/// the closing delimiter; behind a `macro_rules!`, the invocation in the rule's body. An
/// `encode_int!` error covers the token at fault where it was written, but `expected integer
/// literal` for a first token reached through invisible groups is reported at the outermost: for
/// a `macro_rules!` fragment, the `$name` in the rule's body.
const CASES: &[(&str, &str)] = &[
    ("let _ = ⟦x690_literals::encode_oid!(3.1)⟧;", TOO_BIG),
    // The error is `::core`'s, which a module of the user's named `core` does not hide.
    ("mod core {}\nlet _ = ⟦x690_literals::encode_oid!(3.1)⟧;", TOO_BIG),
    ("mod core {}\nlet _ = x690_literals::encode_int!(⟦x⟧);", NOT_INTEGER),
    ("let _ = ⟦::x690_literals::encode_oid!(2.40)⟧;", TOO_BIG),
    ("const _: [u8; 2] = ⟦x690_literals::encode_oid!{3.1}⟧;", TOO_BIG),
    ("let _ = ⟦x690_literals::encode_oid!(1)⟧;", TOO_FEW),
    ("let _ = ⟦x690_literals::encode_oid!(18446744073709551616)⟧;", TOO_FEW),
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
    // The compiler prints the `3` passed in and the `5` appended as "35"; they are two arcs' worth
    // of tokens with nothing between them, not the arc 35.
    ("macro_rules! oid { ($($t:tt)*) => { ⟦x690_literals::encode_oid!($($t)* 5)⟧ }; }\nlet _ = oid!(1.2.3);", UNREADABLE),
    ("let _ = x690_literals::encode_int!(⟦-⟧5);", NEGATIVE),
    ("let _ = x690_literals::encode_int!(⟦-⟧ 5);", NEGATIVE),
    ("let _ = x690_literals::encode_int!(⟦-⟧0);", NEGATIVE),
    ("let _ = x690_literals::encode_int!(⟦-⟧0x10);", NEGATIVE),
    ("let _ = x690_literals::encode_int!(⟦-⟧1.5);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦-⟧x);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦+⟧5);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦!⟧5);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦-⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦1.5⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦1e3⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦\"5\"⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦'a'⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦b\"x\"⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦true⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦x⟧);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦(⟧5));", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦[⟧5]);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦{⟧5});", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦1.5⟧ 6);", NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(5 ⟦6⟧);", EXTRA),
    ("let _ = x690_literals::encode_int!(5⟦,⟧);", EXTRA),
    ("let _ = x690_literals::encode_int!(0x10 ⟦u8⟧);", EXTRA),
    ("let _ = x690_literals::encode_int!(5 ⟦(6)⟧);", EXTRA),
    ("let _ = x690_literals::encode_int!(⟦18446744073709551616⟧);", TOO_LARGE),
    ("let _ = x690_literals::encode_int!(⟦0x1_0000_0000_0000_0000⟧);", TOO_LARGE),
    ("let _ = ⟦x690_literals::encode_int!()⟧;", NO_INPUT),
    ("let _ = ⟦::x690_literals::encode_int![]⟧;", NO_INPUT),
    ("macro_rules! int { ($e:expr) => { x690_literals::encode_int!($e) }; }\nlet _ = int!(⟦-⟧5);", NEGATIVE),
    ("macro_rules! int { ($e:expr) => { x690_literals::encode_int!($e) }; }\nlet _ = int!(⟦18446744073709551616⟧);", TOO_LARGE),
    ("macro_rules! int { ($e:expr) => { x690_literals::encode_int!(⟦$e⟧) }; }\nlet _ = int!(x);", NOT_INTEGER),
    ("macro_rules! int { ($e:expr) => { x690_literals::encode_int!($e ⟦6⟧) }; }\nlet _ = int!(5);", EXTRA),
    ("macro_rules! int { ($l:literal) => { x690_literals::encode_int!($l) }; }\nlet _ = int!(⟦-⟧5);", NEGATIVE),
    ("macro_rules! int { ($l:literal) => { x690_literals::encode_int!(⟦$l⟧) }; }\nlet _ = int!(1.5);", NOT_INTEGER),
    ("macro_rules! int { ($($t:tt)*) => { x690_literals::encode_int!($($t)*) }; }\nlet _ = int!(⟦-⟧0x10);", NEGATIVE),
    ("macro_rules! int { ($($t:tt)*) => { x690_literals::encode_int!($($t)*) }; }\nlet _ = int!(⟦1.5⟧);", NOT_INTEGER),
    ("macro_rules! int { ($($t:tt)*) => { x690_literals::encode_int!($($t)*) }; }\nlet _ = int!(5 ⟦6⟧);", EXTRA),
    ("macro_rules! int { ($t:tt) => { x690_literals::encode_int!($t) }; }\nlet _ = int!(⟦0x1_0000_0000_0000_0000⟧);", TOO_LARGE),
    ("let _ = x690_literals_test_macros::negative_literal!(⟦5i64⟧);", NEGATIVE),
    ("let _ = x690_literals_test_macros::negative_literal!(⟦5⟧);", NEGATIVE),
    ("let _ = x690_literals_test_macros::invisible!(⟦[⟧x]);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::invisible!(⟦[⟧1.5]);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::invisible!(⟦[⟧[x]]);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::invisible!([] ⟦[⟧x]);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::invisible!([⟦-⟧] [5]);", NEGATIVE),
    ("let _ = x690_literals_test_macros::invisible!(⟦[⟧-] x);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::invisible!(⟦-⟧ [5]);", NEGATIVE),
    ("let _ = x690_literals_test_macros::invisible!([5] [⟦6⟧]);", EXTRA),
    ("let _ = ⟦x690_literals_test_macros::invisible!([[]])⟧;", NO_INPUT),
    ("let _ = x690_literals_test_macros::nested_invisible!(⟦50⟧ x);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::one_span_parentheses!(⟦[⟧x]);", NOT_INTEGER),
    ("let _ = x690_literals_test_macros::one_span_parentheses!([5 ⟦+⟧ 6]);", EXTRA),
    // Parentheses in text a proc macro parsed are at one span too, with all they hold: a group.
    ("let _ = ⟦x690_literals_test_macros::reparsed!((5))⟧;", NOT_INTEGER),
    ("let _ = ⟦x690_literals_test_macros::reparsed!(5 ())⟧;", EXTRA),
    ("let _ = ⟦x690_literals_test_macros::reparsed_oid!((1.2))⟧;", UNREADABLE),
    ("let _ = x690_literals_test_macros::nested_invisible!(50 ⟦-⟧0x10);", NEGATIVE),
];

#[test]
fn compile_errors() {
    let cases = CASES
        .iter()
        .map(|&(snippet, message)| error(&format!("{snippet:?}"), snippet, message))
        .collect();
    check_every_macro("compile_errors", cases);
}

/// The compiler's own messages for integer literals its lexer rejects.
const NO_DIGITS: &str = "no valid digits found for number";
const BASE_2_DIGIT: &str = "invalid digit for a base 2 literal";
const BASE_8_DIGIT: &str = "invalid digit for a base 8 literal";

/// `(body of fn f(), the compiler's message, the macro's message)` for a literal the compiler's
/// lexer rejects yet still hands to the macro, which then rejects it too: two errors, the
/// compiler's at ⟨…⟩, then the macro's at ⟦…⟧.
#[rustfmt::skip]
const LEXER_CASES: &[(&str, &str, &str)] = &[
    ("let _ = x690_literals::encode_int!(⟦⟨0x⟩GG⟧);", NO_DIGITS, NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦⟨0x⟩⟧);", NO_DIGITS, NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦0b10⟨2⟩⟧);", BASE_2_DIGIT, NOT_INTEGER),
    ("let _ = x690_literals::encode_int!(⟦0o1⟨9⟩⟧);", BASE_8_DIGIT, NOT_INTEGER),
    ("let _ = ⟦x690_literals::encode_oid!(1.2.⟨0x⟩)⟧;", NO_DIGITS, UNREADABLE),
];

#[test]
fn literals_the_lexer_rejects() {
    let cases = LEXER_CASES
        .iter()
        .map(|&(snippet, lexer, message)| {
            error_after_lexer(&format!("{snippet:?}"), snippet, lexer, message)
        })
        .collect();
    check("literals_the_lexer_rejects", cases);
}

/// The harness itself: each case differs from what it expects in one way, which must be
/// reported, or the harness would let the same fault of a macro through.
#[test]
fn the_harness_reports_every_difference() {
    #[rustfmt::skip]
    let wrong = vec![
        error("an error more", "let _ = x690_literals::encode_int!(⟦x⟧);\nlet _ = x690_literals::encode_int!(y);", NOT_INTEGER),
        error("the message expected is the start of the one given", "let _ = x690_literals::encode_int!(⟦x⟧);", "expected integer"),
        error("another token on the line", "let _ = x690_literals::encode_int!(5 6 ⟦7⟧);", EXTRA),
        error("the same start, another end", "let _ = x690_literals::encode_int!(5 ⟦(⟧6));", EXTRA),
        error_after_lexer("the second error elsewhere", "let _ = x690_literals::encode_int!(⟨0x⟩⟦GG⟧);", NO_DIGITS, NOT_INTEGER),
        error("no error", "let _ = ⟦x690_literals::encode_int!(1)⟧;", NOT_INTEGER),
        built("other octets", &check_item("1 as 0x02", "encode_int!(1)", &[2])),
        built("fewer octets than asserted", &check_item("1 as 0x01 0x00", "encode_int!(1)", &[1, 0])),
    ];
    let every = (0..wrong.len()).collect::<Vec<_>>();
    let reported = failures("the_harness_reports_every_difference", wrong).map(|found| found.cases);
    assert_eq!(reported, Some(every));
}
