//! What build.rs adds to the library's own link.

#[path = "../build_script/link.rs"]
mod link;

#[test]
fn debug_sections_are_left_out_where_the_profile_wants_none_and_the_default_linker_takes_the_flag()
{
    // (target, cargo's DEBUG, a linker of the user's own, whether the link strips debug sections)
    let cases: &[(&str, &str, bool, bool)] = &[
        ("x86_64-unknown-linux-gnu", "false", false, true),
        ("aarch64-unknown-linux-musl", "false", false, true),
        ("x86_64-unknown-linux-gnu", "false", true, false),
        ("x86_64-unknown-linux-gnu", "true", false, false),
        ("x86_64-unknown-linux-gnu", "", false, false),
        ("aarch64-apple-darwin", "false", false, false),
        ("x86_64-pc-windows-gnu", "false", false, false),
        ("x86_64-unknown-freebsd", "false", false, false),
    ];
    for (target, debug, own_linker, strips) in cases {
        assert_eq!(
            link::strips_debug(target, debug, *own_linker),
            *strips,
            "{target} DEBUG={debug:?} own linker: {own_linker}"
        );
    }
}
