//! The build script run whole with stand-in tools that fail as real ones can: each stop is its
//! one line and then the tool's first lines, and no object or archive of an earlier build passes
//! for one the tool did not write.
#![cfg(target_os = "linux")]

#[path = "support/build_script.rs"]
mod build_script;

use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::Path;

/// A shell script at `path` that runs `body`.
fn stand_in(path: &Path, body: &str) {
    fs::write(path, format!("#!/bin/sh\n{body}\n")).unwrap();
    fs::set_permissions(path, fs::Permissions::from_mode(0o755)).unwrap();
}

#[test]
fn a_tool_that_fails_or_writes_nothing_stops_the_build_naming_it() {
    let (dir, script) = build_script::build_in_scratch("build-stops");
    let tools = [
        ("no-object", "exit 0"),
        ("no-archive", "exit 0"),
        ("latin-1", r"printf 'Fehler: ung\374ltig\n' >&2; exit 1"),
    ];
    for (name, body) in tools {
        stand_in(&dir.join(name), body);
    }
    let tool = |name: &str| dir.join(name).display().to_string();
    let (no_object, no_archive, latin_1) = (tool("no-object"), tool("no-archive"), tool("latin-1"));
    // (what, whether a good build came first in the same OUT_DIR, CXX, AR, the stop; `{out}` is
    // OUT_DIR)
    #[rustfmt::skip]
    let cases = [
        ("a compiler that writes no object", false, no_object.as_str(), "ar",
         format!("x690-literals: `{no_object}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 0 but no object; set CXX to a working C++17 compiler")),
        ("the same, after a build that left its object", true, &no_object, "ar",
         format!("x690-literals: `{no_object}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 0 but no object; set CXX to a working C++17 compiler")),
        ("an archiver that writes no archive", true, "c++", &no_archive,
         format!("x690-literals: `{no_archive}` (AR) failed to archive the C++ objects with exit status 0 but no archive; set AR to a working archiver")),
        ("a compiler whose output is not UTF-8", false, &latin_1, "ar",
         format!("x690-literals: `{latin_1}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\nFehler: ung\u{fffd}ltig")),
    ];
    for (index, (what, built_before, cxx, ar, stop)) in cases.iter().enumerate() {
        let out_dir = dir.join(format!("out-{index}"));
        fs::create_dir_all(&out_dir).unwrap();
        if *built_before {
            let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &[]);
            let errors = String::from_utf8_lossy(&output.stderr);
            assert!(output.status.success(), "{what}: the first build: {errors}");
        }
        let vars = [("CXX", *cxx), ("AR", *ar), ("NUM_JOBS", "1")];
        let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &vars);
        let errors = String::from_utf8_lossy(&output.stderr);
        let stop = stop.replace("{out}", out_dir.to_str().unwrap());
        assert_eq!(errors.trim_end(), stop, "{what}");
        assert!(!output.status.success(), "{what}");
    }
    fs::remove_dir_all(&dir).unwrap();
}

/// Cargo's paths are the system's and need not be UTF-8: the build script takes the crate root
/// and `OUT_DIR` as they are.
#[test]
fn a_crate_root_and_out_dir_that_are_not_utf8_build() {
    use std::ffi::OsStr;
    use std::os::unix::ffi::OsStrExt;
    let (dir, script) = build_script::build_in_scratch("build-stops-not-utf8");
    let not_utf8 = dir.join(OsStr::from_bytes(b"caf\xe9"));
    fs::create_dir_all(&not_utf8).unwrap();
    let root = not_utf8.join("crate");
    std::os::unix::fs::symlink(env!("CARGO_MANIFEST_DIR"), &root).unwrap();
    let out_dir = not_utf8.join("out");
    fs::create_dir_all(&out_dir).unwrap();
    let output = build_script::command(&script, "x86_64-unknown-linux-gnu", &out_dir, &[])
        .env("CARGO_MANIFEST_DIR", &root)
        .output()
        .unwrap();
    let errors = String::from_utf8_lossy(&output.stderr);
    assert!(output.status.success(), "{errors}");
    assert!(out_dir.join("libx690_core.a").is_file());
    fs::remove_dir_all(&dir).unwrap();
}
