//! Tables of macro invocations and the octets each must expand to, checked row by row.

/// `[(invocation, expansion, expected)]` rows for `assert_rows`, the invocation as written.
///
/// `rows! { encode_int; (0) => [], (1) => [0x01], }` gives each input to the one macro named
/// first; `rows! { oid_of_expr!(0) => [0], invisible!([5]) => [5], }` names a macro per row.
macro_rules! rows {
    ($macro:ident; $(($($input:tt)*) => $expected:expr,)*) => {
        rows! { $($macro!($($input)*) => $expected,)* }
    };
    ($($macro:ident!($($input:tt)*) => $expected:expr,)*) => {
        [$((
            concat!(stringify!($macro), "!(", stringify!($($input)*), ")"),
            &$macro!($($input)*),
            &$expected,
        ),)*]
    };
}

/// Panics listing every row whose expansion is not the octets expected of it.
pub fn assert_rows(rows: &[(&str, &[u8], &[u8])]) {
    let mut report = String::new();
    for (invocation, expansion, expected) in rows {
        if expansion != expected {
            report.push_str(&format!(
                "\n{invocation}\n  expected: {expected:02x?}\n  found:    {expansion:02x?}"
            ));
        }
    }
    assert!(report.is_empty(), "rows expanding to other octets:{report}");
}
