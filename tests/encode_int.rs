//! `encode_int!` as users write it: in `let`, `const` and `static` items, behind their own
//! `macro_rules!`, and fed token shapes only another proc macro can build.

#[macro_use]
#[path = "support/rows.rs"]
mod rows;

use rows::assert_rows;
use x690_literals::encode_int;
use x690_literals_test_macros::{invisible, nested_invisible, one_span_parentheses};

#[test]
fn expansions() {
    assert_rows(&rows! { encode_int;
        (0) => [],
        (1) => [0x01],
        (127) => [0x7f],
        (128) => [0x80],
        (256) => [0x01, 0x00],
        (0x0100) => [0x01, 0x00],
        (65535) => [0xff, 0xff],
        (000) => [],
        (0x00) => [],
        (0b0_0) => [],
        (0o0) => [],
        (0xFF) => [0xff],
        (0xff) => [0xff],
        (0x_F_f) => [0xff],
        (0o777) => [0x01, 0xff],
        (0b1010) => [0x0a],
        (1_000_000) => [0x0f, 0x42, 0x40],
        (1__) => [0x01],
        (5u8) => [0x05],
        (5i128) => [0x05],
        (5abc) => [0x05],
        // Letters newer than the core's Unicode tables (U+1C89 of Unicode 16.0, U+2EBF0 of 15.1).
        (5Ᲊ) => [0x05],
        (5𮯰) => [0x05],
        (0x1f_u8) => [0x1f],
        // Hexadecimal `e` is a digit, not an exponent.
        (0x1e3) => [0x01, 0xe3],
        // Only a lower-case radix prefix is one: this is `0` with the suffix `B1`.
        (0B1) => [],
        (300u8) => [0x01, 0x2c],
        (18446744073709551615) => [0xff; 8],
        (0xFFFF_FFFF_FFFF_FFFF) => [0xff; 8],
    });
}

const SERIAL: [u8; 3] = encode_int!(1_000_000);
static VERSION: [u8; 1] = encode_int!(2);

#[test]
fn items() {
    const WORD: [u8; 2] = encode_int!(0x0100);
    let zero: [u8; 0] = encode_int!(0);
    assert_eq!(SERIAL, [0x0f, 0x42, 0x40]);
    assert_eq!(VERSION, [0x02]);
    assert_eq!(WORD, [0x01, 0x00]);
    assert_eq!(zero, []);
}

macro_rules! int_of_expr {
    ($int:expr) => {
        encode_int!($int)
    };
}

macro_rules! int_of_literal {
    ($int:literal) => {
        encode_int!($int)
    };
}

macro_rules! int_of_tokens {
    ($($int:tt)*) => {
        encode_int!($($int)*)
    };
}

#[test]
fn forwarded_by_other_macros() {
    assert_rows(&rows! {
        int_of_expr!(0x0100) => [0x01, 0x00],
        int_of_expr!(0) => [],
        int_of_literal!(300u8) => [0x01, 0x2c],
        int_of_literal!(128) => [0x80],
        int_of_tokens!(65535) => [0xff, 0xff],
        int_of_tokens!(0o777) => [0x01, 0xff],
    });
}

/// Invisible groups, written `[..]` to `invisible!`, are stepped through as if absent, however
/// deep, empty or not.
#[test]
fn invisible_groups() {
    assert_rows(&rows! {
        invisible!([5]) => [0x05],
        invisible!([[300u8]]) => [0x01, 0x2c],
        invisible!(5[]) => [0x05],
        invisible!([] 5 [[]]) => [0x05],
        // 0x0100 inside 50 invisible groups.
        nested_invisible!(50 0x0100) => [0x01, 0x00],
        // Parentheses no source writes, as rust-analyzer forwards an expression fragment.
        one_span_parentheses!([5]) => [0x05],
        one_span_parentheses!([[0x0100]]) => [0x01, 0x00],
    });
}
