//! The build script run whole: with stand-in tools that fail as real ones can, each stop is its
//! one line and then the tool's first lines, and no object or archive of an earlier build passes
//! for one the tool did not write; the directives it prints; each variable's forms and the target's
//! `crt-static` reaching the commands; a crate root and `OUT_DIR` that are not UTF-8.
#![cfg(target_os = "linux")]

#[path = "support/build_script.rs"]
mod build_script;

use build_script::shell_script;
use std::fs;

#[test]
fn a_tool_that_fails_or_writes_nothing_stops_the_build_naming_it() {
    let (dir, script) = build_script::build_in_scratch("build-stops");
    let tools = [
        ("no-object", "exit 0"),
        ("no-archive", "exit 0"),
        ("latin-1", r"printf 'Fehler: ung\374ltig\n' >&2; exit 1"),
        (
            "fails-on-1",
            r#"case "$*" in *x690_core_1.cpp*) echo 'unit 1 failed' >&2; exit 1;; esac; exec c++ "$@""#,
        ),
        (
            "fails-naming-it",
            r#"for a; do case $a in *.cpp) echo "$a failed" >&2;; esac; done; exit 1"#,
        ),
        ("ten-lines", "seq 1 10 >&2; exit 1"),
        ("eleven-lines", "seq 1 11 >&2; exit 1"),
    ];
    for (name, body) in tools {
        shell_script(&dir.join(name), body);
    }
    let tool = |name: &str| dir.join(name).display().to_string();
    let (no_object, no_archive, latin_1) = (tool("no-object"), tool("no-archive"), tool("latin-1"));
    let (fails_on_1, fails_naming_it) = (tool("fails-on-1"), tool("fails-naming-it"));
    let (ten_lines, eleven_lines) = (tool("ten-lines"), tool("eleven-lines"));
    // (what, whether a good build came first in the same OUT_DIR, CXX, AR, NUM_JOBS, the stop;
    // `{out}` is OUT_DIR, `{source}` the source the first unit includes)
    #[rustfmt::skip]
    let cases = [
        ("a compiler that writes no object", false, no_object.as_str(), "ar", "1",
         format!("x690-literals: `{no_object}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 0 but no object; set CXX to a working C++17 compiler")),
        ("the same, after a build that left its object", true, &no_object, "ar", "1",
         format!("x690-literals: `{no_object}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 0 but no object; set CXX to a working C++17 compiler")),
        ("an archiver that writes no archive", true, "c++", &no_archive, "1",
         format!("x690-literals: `{no_archive}` (AR) failed to archive the C++ objects with exit status 0 but no archive; set AR to a working archiver")),
        ("a compiler whose output is not UTF-8", false, &latin_1, "ar", "1",
         format!("x690-literals: `{latin_1}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\nFehler: ung\u{fffd}ltig")),
        ("a compiler that fails on the second unit alone", false, &fails_on_1, "ar", "2",
         format!("x690-literals: `{fails_on_1}` (CXX) failed on {{out}}/x690_core_1.cpp with exit status 1; set CXX to a working C++17 compiler\nunit 1 failed")),
        ("a compiler that fails on every unit: the first is named", false, &fails_naming_it, "ar", "2",
         format!("x690-literals: `{fails_naming_it}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\nx690_core_0.cpp failed")),
        ("a unit of one source is named by its source", false, &fails_naming_it, "ar", "15",
         format!("x690-literals: `{fails_naming_it}` (CXX) failed on {{source}} with exit status 1; set CXX to a working C++17 compiler\nx690_core_0.cpp failed")),
        ("ten lines of output, all shown", false, &ten_lines, "ar", "1",
         format!("x690-literals: `{ten_lines}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10")),
        ("eleven lines of output, ten shown", false, &eleven_lines, "ar", "1",
         format!("x690-literals: `{eleven_lines}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nx690-literals: 1 more line in {{out}}/x690_core_0.log")),
    ];
    for (index, (what, built_before, cxx, ar, num_jobs, stop)) in cases.iter().enumerate() {
        let out_dir = dir.join(format!("out-{index}"));
        fs::create_dir_all(&out_dir).unwrap();
        if *built_before {
            let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &[]);
            let errors = String::from_utf8_lossy(&output.stderr);
            assert!(output.status.success(), "{what}: the first build: {errors}");
        }
        let vars = [("CXX", *cxx), ("AR", *ar), ("NUM_JOBS", *num_jobs)];
        let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &vars);
        let errors = String::from_utf8_lossy(&output.stderr);
        let first_unit = fs::read_to_string(out_dir.join("x690_core_0.cpp")).unwrap();
        let source = first_unit.split('"').nth(1).unwrap();
        let stop = stop
            .replace("{out}", out_dir.to_str().unwrap())
            .replace("{source}", source);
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
    std::os::unix::fs::symlink(build_script::CRATE, &root).unwrap();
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

/// The variables beside `NUM_JOBS=1`, lines that must be among the directives, lines that must not.
type Directives<'a> = (&'a [(&'a str, &'a str)], &'a [&'a str], &'a [&'a str]);

/// What the build script tells cargo once the library is built: each line of `present` is among
/// its directives for the given variables, each of `absent` is not.
#[test]
fn the_directives_watch_every_input_and_link_what_the_build_chose() {
    let (dir, script) = build_script::build_in_scratch("build-directives");
    let link_arg = "cargo:rustc-link-arg=-Wl,--strip-debug,-O0";
    #[rustfmt::skip]
    let cases: &[Directives] = &[
        (&[("DEBUG", "false")],
         &["cargo:rerun-if-changed=src/unicode_tables.inc", "cargo:rerun-if-changed=host/abi_layout.inc",
           "cargo:rerun-if-changed=src/vocabulary/buffer.hpp",
           "cargo:rerun-if-env-changed=CXX", "cargo:rerun-if-env-changed=HOST_CXXFLAGS",
           "cargo:rerun-if-env-changed=CXXSTDLIB_x86_64_unknown_linux_gnu",
           "cargo:rustc-link-lib=dylib=stdc++", link_arg],
         &[]),
        (&[("DEBUG", "false"), ("RUSTC_LINKER", "/usr/bin/rust-lld")], &[], &[link_arg]),
        (&[("DEBUG", "true")], &[], &[link_arg]),
        (&[("CXXSTDLIB", "")], &[], &["cargo:rustc-link-lib=", "cargo:rustc-link-lib=dylib=stdc++"]),
    ];
    for (index, (vars, present, absent)) in cases.iter().enumerate() {
        let out_dir = dir.join(format!("out-{index}"));
        fs::create_dir_all(&out_dir).unwrap();
        let mut all = vec![("NUM_JOBS", "1")];
        all.extend(vars.iter().copied());
        let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &all);
        assert!(
            output.status.success(),
            "{vars:?}: {}",
            String::from_utf8_lossy(&output.stderr)
        );
        let stdout = String::from_utf8_lossy(&output.stdout);
        let lines: Vec<&str> = stdout.lines().collect();
        for line in *present {
            assert!(lines.contains(line), "{vars:?}: no {line}");
        }
        for line in *absent {
            assert!(!lines.contains(line), "{vars:?}: {line}");
        }
        // The sources in path order, whatever order their folders list them in.
        let sources: Vec<&str> = lines
            .iter()
            .filter_map(|l| l.strip_prefix("cargo:rerun-if-changed="))
            .filter(|f| f.ends_with(".cpp"))
            .collect();
        let mut sorted = sources.clone();
        sorted.sort();
        assert_eq!(sources, sorted, "{vars:?}");
    }
    fs::remove_dir_all(&dir).unwrap();
}

/// The target and the variables beside `NUM_JOBS=1`, and the stop; `{out}` is `OUT_DIR`.
type Stop<'a> = (&'a str, &'a [(&'a str, &'a str)], String);

/// What the commands are made of, shown by stand-ins that print it and stop: the C runtime flag
/// from the target's `crt-static` feature, as cargo gives it in `CARGO_CFG_TARGET_FEATURE`; and
/// each variable in the forms the README gives, in its order, a tool from the most specific form
/// that is set, flags from every form, the least specific first.
#[test]
fn each_variable_reaches_the_commands_in_its_forms() {
    let (dir, script) = build_script::build_in_scratch("build-forms");
    let tools = [
        (
            "clang-cl",
            r#"for a; do case $a in /MD|/MT) echo "$a" >&2;; esac; done; exit 1"#,
        ),
        (
            "defines",
            r#"for a; do case $a in -D*) printf '%s ' "$a" >&2;; esac; done; echo >&2; exit 1"#,
        ),
        ("no-archive", "exit 0"),
    ];
    for (name, body) in tools {
        shell_script(&dir.join(name), body);
    }
    let tool = |name: &str| dir.join(name).display().to_string();
    let (cl, defines, no_archive) = (tool("clang-cl"), tool("defines"), tool("no-archive"));
    let (msvc, linux) = ("x86_64-pc-windows-msvc", "x86_64-unknown-linux-gnu");
    #[rustfmt::skip]
    let cases: [Stop; 4] = [
        (msvc, &[("CXX", &cl), ("CARGO_CFG_TARGET_FEATURE", "crt-static,fxsr,sse,sse2")],
         format!("x690-literals: `{cl}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\n/MT")),
        (msvc, &[("CXX", &cl), ("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2")],
         format!("x690-literals: `{cl}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; set CXX to a working C++17 compiler\n/MD")),
        (linux, &[("CXX", &defines), ("HOST_CXXFLAGS", "-DB"), ("CXXFLAGS", "-DA")],
         format!("x690-literals: `{defines}` (CXX) failed on {{out}}/x690_core_0.cpp with exit status 1; check CXX, CXXFLAGS and HOST_CXXFLAGS\n-DA -DB")),
        (linux, &[("AR", "ar"), ("HOST_AR", &no_archive)],
         format!("x690-literals: `{no_archive}` (HOST_AR) failed to archive the C++ objects with exit status 0 but no archive; set HOST_AR to a working archiver")),
    ];
    for (index, (target, vars, stop)) in cases.iter().enumerate() {
        let out_dir = dir.join(format!("out-{index}"));
        fs::create_dir_all(&out_dir).unwrap();
        let mut all = vec![("NUM_JOBS", "1")];
        all.extend(vars.iter().copied());
        let output = build_script::run(&script, target, &out_dir, &all);
        let stop = stop.replace("{out}", out_dir.to_str().unwrap());
        let errors = String::from_utf8_lossy(&output.stderr);
        assert_eq!(errors.trim_end(), stop, "{target} {vars:?}");
    }
    fs::remove_dir_all(&dir).unwrap();
}
