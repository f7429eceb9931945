//! The eight messages the macros report, each written once for every test that expects it.

/// `encode_oid!`: an absolute identifier whose first arc is above 2 or second above 39.
pub const TOO_BIG: &str = "Invalid OID(First components are too big)";
/// `encode_oid!`: an absolute identifier of one arc other than 0.
pub const TOO_FEW: &str = "Invalid OID(Need at least two components for non-relative oid)";
/// `encode_oid!`: an input that does not read as dotted arcs of at most 2^128 - 1.
pub const UNREADABLE: &str = "Invalid OID(Could not parse OID)";

/// `encode_int!` of nothing.
pub const NO_INPUT: &str = "unexpected end of input, expected integer literal";
/// `encode_int!`: the first token is not an integer literal (nor a `-` before one).
pub const NOT_INTEGER: &str = "expected integer literal";
/// `encode_int!`: a token after the literal.
pub const EXTRA: &str = "unexpected token";
/// `encode_int!`: a `-` before the literal.
pub const NEGATIVE: &str = "invalid digit found in string";
/// `encode_int!`: a value above 2^64 - 1.
pub const TOO_LARGE: &str = "number too large to fit in target type";
