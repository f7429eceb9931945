//! Compile-time X.690 content octets for ASN.1 object identifiers and integers.
//!
//! [`encode_oid!`] and [`encode_int!`] encode their input while your crate compiles. Each expands
//! to an array expression of integer literals such as `[0x55, 0x04, 0x03, ]`, usable wherever an
//! array is: in `const` and `static` items, and in `match` patterns. The literals carry no suffix,
//! so the array takes its element type from where it is used: give it one (`[u8; N]`, `&[u8]`),
//! or an unannotated `let` infers `i32`. Bad input is a compile error where the fault is, never a
//! runtime failure.
//!
//! Building the crate needs a C++17 compiler: the macros' logic is C++, compiled by the build
//! script with the system's compiler (`CXX`, or `c++`).
//!
//! ```
//! use x690_literals::{encode_int, encode_oid};
//!
//! const RSA_ENCRYPTION: [u8; 9] = encode_oid!(1.2.840.113549.1.1.1);
//! static SERIAL: &[u8] = &encode_int!(0x0f_4240);
//!
//! fn is_common_name(oid: &[u8]) -> bool {
//!     matches!(oid, encode_oid!(2.5.4.3))
//! }
//!
//! assert_eq!(RSA_ENCRYPTION, [0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01]);
//! assert_eq!(SERIAL, [0x0f, 0x42, 0x40]);
//! assert!(is_common_name(&[0x55, 0x04, 0x03]));
//! ```
//!
//! The README lists the limits, the supported platforms and the build settings.

// Every example must build warning-free as a user's copy would, so doctests deny warnings (which
// also drops the `allow(unused)` that rustdoc adds to them by default).
#![doc(test(attr(deny(warnings))))]

/// The README's examples, run as doctests.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeDoctests;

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
/// Each fault is a compile error at the invocation:
///
/// - `Invalid OID(Could not parse OID)`: an arc is not a decimal number below `2^128`, or is
///   missing (`1..2`, `1.2.`, an empty invocation).
/// - `Invalid OID(Need at least two components for non-relative oid)`: one arc other than `0`
///   without `rel`.
/// - `Invalid OID(First components are too big)`: without `rel`, a first arc above 2 or a second
///   arc above 39.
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
/// Any radix and any suffix are accepted (`0x`, `0o`, `0b`, `_` separators); the suffix is not
/// checked against the value. The value must fit in 64 bits unsigned. No sign octet is ever
/// added, so `encode_int!(128)` is `[0x80]`: a DER INTEGER of that value needs a leading `0x00`
/// that the caller adds. Zero has no octets.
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
/// ```
///
/// # Errors
///
/// Each fault is a compile error placed where it is:
///
/// - `unexpected end of input, expected integer literal`: nothing was given (at the invocation).
/// - `expected integer literal`: the input starts with anything but an integer literal, such as
///   a float, a string, an identifier or a group (at that token; a group's opening delimiter).
/// - `unexpected token`: something follows the literal (at the first extra token or group).
/// - `invalid digit found in string`: the literal is negative (at the `-`).
/// - `number too large to fit in target type`: the value exceeds `u64::MAX` (at the literal).
///
/// ```compile_fail
/// let _ = x690_literals::encode_int!(-5);
/// ```
#[proc_macro]
pub fn encode_int(input: TokenStream) -> TokenStream {
    bridge::expand(bridge::abi::x690_encode_int, input)
}
