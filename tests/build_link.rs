//! What build.rs adds to the library's own link.

#[path = "../build_script/link.rs"]
mod link;
#[path = "../build_script/vars.rs"]
#[allow(dead_code)]
mod vars;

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

/// The flags go to whichever GNU-style linker the C compiler runs, so each one must take them: a
/// shared object linked by `cc -fuse-ld=<linker>` with them. A linker that is not installed fails
/// the test, naming its package, rather than passing it with fewer linkers.
#[test]
fn every_gnu_style_linker_takes_the_flags() {
    let dir = std::env::temp_dir().join(format!("x690-build-link-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let source = dir.join("f.c");
    std::fs::write(&source, "const char *f(void) { return \"f\"; }\n").unwrap();
    for (linker, package) in [("bfd", "binutils"), ("gold", "binutils"), ("lld", "lld")] {
        let found = std::process::Command::new("cc")
            .arg(format!("-fuse-ld={linker}"))
            .arg("-Wl,--version")
            .output()
            .map_or(false, |output| output.status.success());
        assert!(
            found,
            "cc -fuse-ld={linker} finds no linker: install {package}"
        );
        let output = std::process::Command::new("cc")
            .args([
                "-shared",
                "-fPIC",
                &format!("-fuse-ld={linker}"),
                link::ARGS,
            ])
            .arg(&source)
            .arg("-o")
            .arg(dir.join(format!("f-{linker}.so")))
            .output()
            .unwrap();
        assert!(
            output.status.success(),
            "{linker} refused {}: {}",
            link::ARGS,
            String::from_utf8_lossy(&output.stderr)
        );
    }
    std::fs::remove_dir_all(&dir).unwrap();
}
