// The README is the crate's documentation: the registry's page and this one are one text, and
// its examples are doctested once. Its links to the macros are docs.rs addresses, the only ones
// that work on the registry's page. Markdown takes the first of two definitions of a link label,
// so these two, coming first, make rustdoc link the macro pages it builds itself.
//! [`encode_oid!`]: macro@encode_oid
//! [`encode_int!`]: macro@encode_int
#![doc = include_str!("../README.md")]
// Every example must build warning-free as a user's copy would, so doctests deny warnings (which
// also drops the `allow(unused)` that rustdoc adds to them by default).
#![doc(test(attr(deny(warnings))))]

#[path = "../host/bridge.rs"]
mod bridge;

use proc_macro::TokenStream;

/// The content octets of an OBJECT IDENTIFIER written in dotted decimal notation, or of a
/// RELATIVE-OID when the arcs follow the word `rel`.
///
/// The expansion is an array expression such as `[0x55, 0x04, 0x03, ]`: no identifier (tag) or
/// length octets, so it can be placed inside any encoding. The first two arcs of an absolute
/// identifier share one octet, `40 * first + second`; every further arc, and every arc of a
/// relative one, is written in base 128. Arcs may be as large as `2^128 - 1`.
///
/// ```
/// use x690_literals::encode_oid;
///
/// assert_eq!(encode_oid!(2.5.4.3), [0x55, 0x04, 0x03]);
/// static SHA256: [u8; 9] = encode_oid!(2.16.840.1.101.3.4.2.1);
/// assert_eq!(SHA256[..3], [0x60, 0x86, 0x48]);
/// assert_eq!(encode_oid!(rel 8571.3.2), [0xc2, 0x7b, 0x03, 0x02]);
/// ```
///
/// The absolute identifier `0` alone expands to `[0]`.
///
/// # Errors
///
/// Each fault is one compile error, at the invocation:
///
/// - `Invalid OID(Could not parse OID)`: an arc is not a decimal number below `2^128`, or is
///   missing (`1..2`, `1.2.`, an empty invocation).
/// - `Invalid OID(Need at least two components for non-relative oid)`: one arc other than `0`
///   without `rel`.
/// - `Invalid OID(First components are too big)`: without `rel`, a first arc above 2 or a second
///   arc above 39, whatever the first (`2.40` too, which X.690 itself would allow).
///
/// A token the compiler's own lexer rejects, such as the `0x` of `encode_oid!(1.2.0x)`, is also
/// reported by the compiler, at that token and before the macro's error.
///
/// ```compile_fail
/// let _ = x690_literals::encode_oid!(3.1);
/// ```
#[proc_macro]
pub fn encode_oid(input: TokenStream) -> TokenStream {
    bridge::expand(bridge::abi::x690_encode_oid, input)
}

/// The big-endian octets of an integer literal's value, leading zero octets removed.
///
/// Any radix (`0x`, `0o`, `0b`), `_` separators and any suffix are accepted. The value must fit
/// in 64 bits unsigned. No sign octet is ever added, so `encode_int!(128)` is `[0x80]`: a DER
/// INTEGER of that value needs a leading `0x00` that the caller adds. Zero has no octets.
///
/// The suffix is not checked at all. `300u8` gives `[0x01, 0x2c]`; `5f32` and `5f64`, which the
/// compiler hands over as the integer literal `5` with a suffix, give `[0x05]`. Only a
/// lower-case radix prefix is one: `0X10`, `0B101` and `0O17` are the integer `0` with the suffix
/// `X10`, `B101` or `O17`, and give `[]` without an error.
///
/// ```
/// use x690_literals::encode_int;
///
/// const SERIAL: [u8; 3] = encode_int!(0x0f_4240);
/// assert_eq!(SERIAL, [0x0f, 0x42, 0x40]);
/// assert_eq!(encode_int!(128), [0x80]);
/// assert_eq!(encode_int!(300u8), [0x01, 0x2c]);
/// let empty: [u8; 0] = encode_int!(0);
/// assert!(empty.is_empty());
///
/// let floats: [[u8; 1]; 2] = [encode_int!(5f32), encode_int!(5f64)];
/// assert_eq!(floats, [[0x05], [0x05]]);
/// let zeros: [[u8; 0]; 3] = [encode_int!(0X10), encode_int!(0B101), encode_int!(0O17)];
/// assert_eq!(zeros, [[], [], []]);
/// ```
///
/// # Errors
///
/// Each fault is one compile error, placed where it is:
///
/// - `unexpected end of input, expected integer literal`: nothing was given (at the invocation).
/// - `expected integer literal`: the input starts with anything but an integer literal or a `-`
///   before one, such as a float literal (`1.5`, `1e3`), a string, an identifier or a group (at
///   that token; a group's opening delimiter).
/// - `unexpected token`: something follows the literal (at the first extra token or group).
/// - `invalid digit found in string`: the literal is negative (at the `-`).
/// - `number too large to fit in target type`: the value exceeds `u64::MAX` (at the literal).
///
/// A literal without digits (`0x`, `0xGG`) or with a digit beyond its radix (`0b102`) gives two
/// errors: the compiler's lexer rejects it first (`no valid digits found for number` at the `0x`,
/// `invalid digit for a base 2 literal` at the `2`), then the macro reports `expected integer
/// literal` at the literal.
///
/// ```compile_fail
/// let _ = x690_literals::encode_int!(-5);
/// ```
#[proc_macro]
pub fn encode_int(input: TokenStream) -> TokenStream {
    bridge::expand(bridge::abi::x690_encode_int, input)
}
