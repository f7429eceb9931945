//! The compiler's host, inside rustc, answers every misuse of the table as the header promises.

const ROWS: &[(&str, &str, &str)] = &x690_literals_test_macros::host_misuses!();

#[test]
fn every_misuse_is_answered_as_the_header_says() {
    assert!(ROWS.len() >= 20, "only {} rows were read", ROWS.len());
    let wrong: Vec<String> = ROWS
        .iter()
        .filter(|(_, expected, answered)| answered != expected)
        .map(|(what, expected, answered)| {
            format!("{what}: expected {expected}, answered {answered}")
        })
        .collect();
    assert!(wrong.is_empty(), "\n{}", wrong.join("\n"));
}
