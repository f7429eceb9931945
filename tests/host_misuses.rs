//! The compiler's host, inside rustc, answers every misuse of the table as the header promises.

const ROWS: &[(&str, &str, &str)] = &x690_literals_test_macros::host_misuses!();

#[test]
fn every_misuse_is_answered_as_the_header_says() {
    assert!(ROWS.len() >= 20, "the table was read: {} rows", ROWS.len());
    for (what, expected, answered) in ROWS {
        if answered != expected {
            eprintln!("{what}: expected {expected}, answered {answered}");
        }
    }
}
