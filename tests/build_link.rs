//! What build.rs adds to the library's own link.

#[path = "../build_script/link.rs"]
mod link;

#[test]
fn debug_sections_are_left_out_where_the_profile_wants_none_and_the_linker_takes_the_flag() {
    // (target, cargo's DEBUG, whether the link strips debug sections)
    let cases: &[(&str, &str, bool)] = &[
        ("x86_64-unknown-linux-gnu", "false", true),
        ("aarch64-unknown-linux-musl", "false", true),
        ("x86_64-unknown-linux-gnu", "true", false),
        ("x86_64-unknown-linux-gnu", "", false),
        ("aarch64-apple-darwin", "false", false),
        ("x86_64-pc-windows-gnu", "false", false),
        ("x86_64-unknown-freebsd", "false", false),
    ];
    for (target, debug, strips) in cases {
        assert_eq!(
            link::strips_debug(target, debug),
            *strips,
            "{target} {debug}"
        );
    }
}
