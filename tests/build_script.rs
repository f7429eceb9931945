//! The build script's decisions, checked directly: the variables it reads and in what order, how
//! each compiler family's commands are put together, which toolchains and flags it stops for and
//! with what line, the C++ runtime per target, and the jobserver tokens it takes.

#[path = "../build_script/family.rs"]
mod family;
#[path = "../build_script/jobs.rs"]
mod jobs;
#[cfg(target_os = "linux")]
#[path = "support/jobserver.rs"]
mod jobserver;
// The lines of Visual Studio's lookup and of the object check are pinned by their own tests.
#[allow(dead_code)]
#[path = "../build_script/messages.rs"]
mod messages;
// Visual Studio's names for the architectures are tested with its lookup.
#[allow(dead_code)]
#[path = "../build_script/toolchain.rs"]
mod toolchain;
#[path = "../build_script/vars.rs"]
mod vars;

use std::path::Path;

const LINUX: &str = "x86_64-unknown-linux-gnu";
const MSVC: &str = "x86_64-pc-windows-msvc";

/// The program and arguments of `command`.
fn words(command: &std::process::Command) -> Vec<String> {
    let program = std::iter::once(command.get_program());
    program
        .chain(command.get_args())
        .map(|arg| arg.to_string_lossy().into_owned())
        .collect()
}

/// Where no Visual Studio is asked for, or none is found.
fn no_visual_studio() -> Result<toolchain::Tools, String> {
    Err("no Visual Studio".to_owned())
}

/// `words` as owned strings, as the build script's lists hold them.
fn strings(words: &[&str]) -> Vec<String> {
    words.iter().map(|word| word.to_string()).collect()
}

/// (name, value) pairs, as the build script finds the forms of a variable that are set.
fn forms(pairs: &[(&str, &str)]) -> Vec<(String, String)> {
    pairs
        .iter()
        .map(|(name, value)| (name.to_string(), value.to_string()))
        .collect()
}

#[test]
fn variables_are_looked_up_in_the_conventional_order() {
    // (variable, target, host, names most specific first)
    let cases: &[(&str, &str, &str, &[&str])] = &[
        (
            "CXX",
            LINUX,
            LINUX,
            &[
                "CXX_x86_64-unknown-linux-gnu",
                "CXX_x86_64_unknown_linux_gnu",
                "HOST_CXX",
                "CXX",
            ],
        ),
        (
            "CXXFLAGS",
            "thumbv8m.main-none-eabi",
            LINUX,
            &[
                "CXXFLAGS_thumbv8m.main-none-eabi",
                "CXXFLAGS_thumbv8m_main_none_eabi",
                "TARGET_CXXFLAGS",
                "CXXFLAGS",
            ],
        ),
        ("AR", "custom", "custom", &["AR_custom", "HOST_AR", "AR"]),
    ];
    for (var, target, host, expected) in cases {
        let names = vars::lookup_names(var, target, host);
        assert_eq!(names, strings(expected), "{var} for {target} on {host}");
    }
}

#[test]
fn the_compiler_comes_from_the_first_form_and_flags_from_all_of_them() {
    let all_flags = forms(&[
        ("CXXFLAGS_x86_64-unknown-linux-gnu", "-DD"),
        ("CXXFLAGS_x86_64_unknown_linux_gnu", "-DC  -DC2"),
        ("HOST_CXXFLAGS", "-DB"),
        ("CXXFLAGS", " -O2\t-g "),
    ]);
    // (first form of CXX that is set, forms of CXXFLAGS that are set, words, var, flags, flag vars)
    type Case<'a> = (
        Option<(&'a str, &'a str)>,
        Vec<(String, String)>,
        &'a [&'a str],
        &'a str,
        &'a [&'a str],
        &'a [&'a str],
    );
    let cases: Vec<Case> = vec![
        (None, Vec::new(), &["c++"], "CXX", &[], &[]),
        (Some(("CXX", "  ")), Vec::new(), &["c++"], "CXX", &[], &[]),
        (
            Some(("CXX_x86_64_unknown_linux_gnu", "ccache g++ -m64")),
            all_flags,
            &["ccache", "g++", "-m64"],
            "CXX_x86_64_unknown_linux_gnu",
            &["-O2", "-g", "-DB", "-DC", "-DC2", "-DD"],
            &[
                "CXXFLAGS",
                "HOST_CXXFLAGS",
                "CXXFLAGS_x86_64_unknown_linux_gnu",
                "CXXFLAGS_x86_64-unknown-linux-gnu",
            ],
        ),
    ];
    for (cxx, cxxflags, words, var, flags, flag_vars) in cases {
        let given = format!("{cxx:?} {cxxflags:?}");
        let cxx = cxx.map(|(name, value)| (name.to_owned(), value.to_owned()));
        let compiler = match toolchain::compiler(cxx, cxxflags, LINUX, no_visual_studio) {
            Ok(compiler) => compiler,
            Err(line) => panic!("{given}: stopped with {line}"),
        };
        assert_eq!(compiler.words, strings(words), "{given}");
        assert_eq!(compiler.var, var, "{given}");
        assert_eq!(compiler.flags, strings(flags), "{given}");
        assert_eq!(compiler.flag_vars, strings(flag_vars), "{given}");
    }
}

/// Each family's commands, from the target, `CXX` and `CXXFLAGS`. Later flags win, so the
/// compiler is given its wrapper and driver words first, then the family's defaults and the crate
/// root, then the user's flags in their order, then what the library needs (the C runtime Rust
/// links last), then the unit and its object, both named from `OUT_DIR`, where it runs; the
/// archiver is given the archive, then the objects, by name too; rustc, the C++ runtime.
#[test]
fn the_users_flags_come_after_the_defaults_and_before_what_the_library_needs() {
    // clang-cl by a path with a space, as LLVM's installer puts it, llvm-lib beside it.
    let llvm = std::env::temp_dir().join(format!("x690-LLVM {}", std::process::id()));
    std::fs::create_dir_all(&llvm).unwrap();
    let llvm_lib_file = format!("llvm-lib{}", std::env::consts::EXE_SUFFIX);
    for tool in ["clang-cl.exe", &llvm_lib_file] {
        std::fs::write(llvm.join(tool), "").unwrap();
    }
    let llvm_clang_cl = llvm.join("clang-cl.exe").to_string_lossy().into_owned();
    let beside = format!(
        "{} /NOLOGO /OUT:x690_core.lib x690_core_0.obj",
        llvm.join(&llvm_lib_file).display()
    );
    // Visual Studio's tools, as its lookup finds them.
    let vs = "C:\\VS\\VC\\Tools\\MSVC\\14.38.33130\\bin\\HostX64\\x64";
    let (vs_cl, vs_lib) = (format!("{vs}\\cl.exe"), format!("{vs}\\lib.exe"));
    let vs_archive = format!("{vs_lib} /NOLOGO /OUT:x690_core.lib x690_core_0.obj");
    let include = std::ffi::OsString::from("C:\\VS\\include");
    let found = || {
        Ok(toolchain::Tools {
            compiler: vs_cl.clone().into(),
            archiver: vs_lib.clone().into(),
            env: vec![("INCLUDE", include.clone())],
        })
    };
    let root = Path::new("/crate");
    let users_gnu = "-O2 -flto -fno-exceptions -O3";
    let users_msvc = "/O2 /GL -EHs-c- /O1";
    let gnu_tail = "-c x690_core_0.cpp -o x690_core_0.o";
    let msvc_tail = "/c /Tpx690_core_0.cpp /Fox690_core_0.obj";
    let ar = "ar crsD libx690_core.a x690_core_0.o";
    let lib = "lib.exe /NOLOGO /OUT:x690_core.lib x690_core_0.obj";
    let llvm_lib = "llvm-lib /NOLOGO /OUT:x690_core.lib x690_core_0.obj";
    let apple_ar = "ar crs libx690_core.a x690_core_0.o";
    let (mingw, mingw_gxx) = ("x86_64-pc-windows-gnu", "x86_64-w64-mingw32-g++-posix");
    let sccache_cl = "sccache C:\\VS\\bin\\CL.EXE";
    let clang_cl = "/opt/llvm/bin/clang-cl-14";
    let clang_md = "-D_MT -D_DLL -Xclang --dependent-lib=msvcrt";
    let clang_mt = "-D_MT -Xclang --dependent-lib=libcmt";
    let clang_tail = "-c x690_core_0.cpp -o x690_core_0.obj";
    let (apple, ccache) = ("aarch64-apple-darwin", "ccache g++ -m64");
    // (target, CXX, CXXFLAGS, crt-static; the program and its own words, the C runtime flag, the
    // unit and object, the archiver's command, the C++ runtime)
    #[rustfmt::skip]
    let cases = [
        (LINUX, "", users_gnu, false, "c++", None, gnu_tail, ar, "dylib=stdc++"),
        (LINUX, ccache, users_gnu, false, ccache, None, gnu_tail, ar, "dylib=stdc++"),
        (LINUX, "./tools/c++", "", false, "/crate/./tools/c++", None, gnu_tail, ar, "dylib=stdc++"),
        (mingw, mingw_gxx, users_gnu, true, mingw_gxx, None, gnu_tail, ar, "static=stdc++"),
        (apple, "clang++", users_gnu, false, "clang++", None, gnu_tail, apple_ar, "dylib=c++"),
        (MSVC, "", users_msvc, false, &vs_cl, Some("/MD"), msvc_tail, &vs_archive, ""),
        (MSVC, "", users_msvc, true, &vs_cl, Some("/MT"), msvc_tail, &vs_archive, ""),
        (MSVC, sccache_cl, users_msvc, false, sccache_cl, Some("/MD"), msvc_tail, lib, ""),
        (MSVC, "clang-cl", users_msvc, true, "clang-cl", Some("/MT"), msvc_tail, llvm_lib, ""),
        (MSVC, &llvm_clang_cl, users_msvc, false, &llvm_clang_cl, Some("/MD"), msvc_tail, &beside, ""),
        (LINUX, clang_cl, users_msvc, false, clang_cl, Some("/MD"), msvc_tail, llvm_lib, ""),
        (MSVC, "clang++", users_gnu, false, "clang++", Some(clang_md), clang_tail, llvm_lib, ""),
        (MSVC, "clang", users_gnu, true, "clang", Some(clang_mt), clang_tail, llvm_lib, ""),
        (MSVC, "g++", users_gnu, false, "g++", None, gnu_tail, ar, ""),
        (MSVC, "cl", users_msvc, false, "cl", Some("/MD"), msvc_tail, lib, ""),
        (mingw, "clang++", users_gnu, false, "clang++", None, gnu_tail, ar, "static=stdc++"),
    ];
    for (target, cxx, cxxflags, static_crt, program, crt, tail, archive, runtime) in cases {
        let given =
            format!("CXX={cxx:?} CXXFLAGS={cxxflags:?} for {target}, crt-static {static_crt}");
        let cxx = Some(("CXX".to_owned(), cxx.to_owned())).filter(|(_, value)| !value.is_empty());
        let compiler = toolchain::compiler(cxx, forms(&[("CXXFLAGS", cxxflags)]), target, found);
        let compiler = compiler.unwrap_or_else(|line| panic!("{given}: stopped with {line}"));
        let family = compiler.family;
        let (source, object) = (
            Path::new("x690_core_0.cpp"),
            format!("x690_core_0{}", family.object_suffix),
        );
        let command =
            toolchain::compile_command(&compiler, static_crt, root, source, Path::new(&object));
        let flags = words(&command);

        // A program named by a path with a space is one word.
        let program: Vec<&str> = if Path::new(program).is_file() {
            vec![program]
        } else {
            program.split(' ').collect()
        };
        let tail: Vec<&str> = tail.split(' ').collect();
        let mut defaults: Vec<String> = strings(family.default_flags);
        defaults.push(format!("{}/crate", family.include));
        defaults.extend(compiler.target_option.clone());
        let users = strings(&cxxflags.split_whitespace().collect::<Vec<_>>());
        let mut needs: Vec<String> = strings(family.required_flags);
        needs.extend(
            crt.into_iter()
                .flat_map(str::split_whitespace)
                .map(str::to_owned),
        );
        let groups = [defaults, users, needs];
        let middle = &flags[program.len()..flags.len() - tail.len()];
        assert_eq!(
            flags[..program.len()],
            strings(&program),
            "{given}: first the program"
        );
        assert_eq!(
            flags[flags.len() - tail.len()..],
            strings(&tail),
            "{given}: last the unit"
        );
        assert_eq!(
            middle.to_vec(),
            groups.concat(),
            "{given}: defaults, the user's, the needs"
        );
        if let Some(crt) = crt {
            assert!(
                middle.join(" ").ends_with(crt),
                "{given}: the C runtime last"
            );
        }

        let objects = [object.into()];
        let (_, archiver) = toolchain::archiver(None, &compiler);
        let library = Path::new(family.library);
        let archiving = toolchain::archive_command(&compiler, &archiver, root, library, &objects);
        assert_eq!(words(&archiving).join(" "), archive, "{given}");
        // Visual Studio's tools run with what they need, the others as they are.
        let env: Vec<_> = command.get_envs().chain(archiving.get_envs()).collect();
        let needed = (program[0] == vs_cl).then(|| ("INCLUDE".as_ref(), Some(include.as_ref())));
        assert_eq!(
            env,
            needed.into_iter().chain(needed).collect::<Vec<_>>(),
            "{given}"
        );
        assert_eq!(
            toolchain::runtime(None, &compiler, target),
            runtime,
            "{given}"
        );
    }
    std::fs::remove_dir_all(&llvm).unwrap();
}

#[test]
fn toolchains_and_flags_that_cannot_build_the_library_stop_with_one_line() {
    let coverage =
        "x690-literals: `--coverage` (CXXFLAGS_x86_64_unknown_linux_gnu) makes code that \
                    calls a run-time library rustc does not load, and cannot be undone; remove it \
                    from CXXFLAGS_x86_64_unknown_linux_gnu";
    let profile = "x690-literals: `-fprofile-generate=/tmp/p` (CXX) makes code that calls a \
                   run-time library rustc does not load, and cannot be undone; remove it from CXX";
    let sanitizer = |flag: &str, var: &str| {
        format!(
            "x690-literals: `{flag}` ({var}) makes code that calls a run-time library rustc does \
             not load, and cannot be undone; remove it from {var}"
        )
    };
    // (target, CXX, CXXFLAGS forms, line)
    type Forms<'a> = &'a [(&'a str, &'a str)];
    let cases: &[(&str, &str, Forms, String)] = &[
        (
            LINUX,
            "g++",
            &[
                ("CXXFLAGS_x86_64_unknown_linux_gnu", "-O2 --coverage"),
                ("CXXFLAGS", "-g"),
            ],
            coverage.to_owned(),
        ),
        (
            LINUX,
            "g++ -fprofile-generate=/tmp/p",
            &[],
            profile.to_owned(),
        ),
        (
            MSVC,
            "clang-cl",
            &[("CXXFLAGS", "/O2 /fsanitize=address")],
            sanitizer("/fsanitize=address", "CXXFLAGS"),
        ),
        (
            MSVC,
            "sccache C:\\VS\\bin\\CL.EXE -fsanitize=address",
            &[],
            sanitizer("-fsanitize=address", "CXX"),
        ),
    ];
    for (target, cxx, cxxflags, line) in cases {
        let given = Some(("CXX".to_owned(), cxx.to_string()));
        match toolchain::compiler(given, forms(cxxflags), target, no_visual_studio) {
            Ok(_) => panic!("{cxx} {cxxflags:?} for {target}: no stop"),
            Err(stop) => assert_eq!(&stop, line, "{cxx} {cxxflags:?} for {target}"),
        }
    }
}

#[test]
fn the_archiver_is_read_as_the_compiler_is() {
    let dir = std::env::temp_dir().join(format!("x690-archiver-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let spaced = dir.join("my ar");
    std::fs::write(&spaced, "").unwrap();
    let spaced = spaced.to_str().unwrap();
    let cxx = Some(("CXX".to_owned(), "g++".to_owned()));
    let compiler = toolchain::compiler(cxx, Vec::new(), LINUX, no_visual_studio).unwrap();
    // (the form of AR that is set and its value, none for ""; the variable named, the words)
    let cases: [(&str, &str, &str, &[&str]); 6] = [
        ("", "", "AR", &["ar"]),
        ("AR", "llvm-ar", "AR", &["llvm-ar"]),
        ("AR", "llvm-ar ", "AR", &["llvm-ar"]),
        (
            "HOST_AR",
            "ar --plugin /lto.so",
            "HOST_AR",
            &["ar", "--plugin", "/lto.so"],
        ),
        ("AR", " ", "AR", &["ar"]),
        ("AR", spaced, "AR", &[spaced]),
    ];
    for (form, value, var, words) in cases {
        let ar = Some((form.to_owned(), value.to_owned())).filter(|_| !form.is_empty());
        assert_eq!(
            toolchain::archiver(ar, &compiler),
            (var.to_owned(), strings(words)),
            "{form}={value:?}"
        );
    }
    // AR wins over the archiver found with the compiler, as over the family's.
    let found = || {
        Ok(toolchain::Tools {
            compiler: "C:\\VS\\cl.exe".into(),
            archiver: "C:\\VS\\lib.exe".into(),
            env: Vec::new(),
        })
    };
    let msvc = toolchain::compiler(None, Vec::new(), MSVC, found).unwrap();
    let cases: [(&str, &str, &[&str]); 2] = [
        ("", "AR", &["C:\\VS\\lib.exe"]),
        ("llvm-lib", "AR", &["llvm-lib"]),
    ];
    for (value, var, words) in cases {
        let ar = Some(("AR".to_owned(), value.to_owned())).filter(|_| !value.is_empty());
        assert_eq!(
            toolchain::archiver(ar, &msvc),
            (var.to_owned(), strings(words)),
            "AR={value:?} with Visual Studio's tools"
        );
    }
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
fn only_instrumentation_that_needs_a_run_time_cannot_be_undone() {
    let cannot = [
        "--coverage",
        "-fprofile-arcs",
        "-fprofile-generate",
        "-fprofile-generate=dir",
        "-fprofile-instr-generate",
        "-fprofile-instr-generate=x.profraw",
        "-fcs-profile-generate",
        "-fsanitize-coverage=trace-pc-guard",
        "-finstrument-functions",
        "-finstrument-functions-after-inlining",
    ];
    let can = [
        "-flto",
        "-flto=thin",
        "-fsanitize=address",
        "-fno-exceptions",
        "-fno-pic",
        "-fprofile-use",
        "-fprofile-use=dir",
        "-fprofile-arcsx",
        "-finstrument-functions-exclude-file-list=/usr/include",
        "-fsanitize-coverage-allowlist=allowed.txt",
        "-ftest-coverage",
        "-pg",
        "-O3",
    ];
    for flag in cannot {
        assert!(family::GNU.cannot_be_undone(flag), "{flag}");
    }
    for flag in can {
        assert!(!family::GNU.cannot_be_undone(flag), "{flag}");
    }
    // An MSVC-style driver reads `-` as `/`; a sanitizer has no flag that undoes it there.
    let cannot = [
        "/fsanitize=address",
        "-fsanitize=address",
        "/fsanitize-coverage=edge",
        "/GH",
        "-Gh",
    ];
    let can = [
        "/GL",
        "/Gy",
        "/GS-",
        "/O2",
        "-fno-lto",
        "/fsanitizer",
        "/Ghost",
    ];
    for flag in cannot {
        assert!(family::MSVC.cannot_be_undone(flag), "{flag}");
    }
    for flag in can {
        assert!(!family::MSVC.cannot_be_undone(flag), "{flag}");
    }
}

#[test]
fn each_target_links_its_conventional_cpp_runtime() {
    let cases = [
        (LINUX, "stdc++"),
        ("x86_64-unknown-linux-musl", "stdc++"),
        ("aarch64-apple-darwin", "c++"),
        ("aarch64-apple-ios", "c++"),
        ("x86_64-unknown-freebsd", "c++"),
        ("x86_64-unknown-openbsd", "c++"),
        ("x86_64-unknown-netbsd", "stdc++"),
        ("x86_64-unknown-dragonfly", "stdc++"),
        ("x86_64-unknown-illumos", "stdc++"),
        ("powerpc64-ibm-aix", "c++"),
        ("aarch64-unknown-linux-ohos", "c++"),
        ("wasm32-wasip1", "c++"),
        ("aarch64-linux-android", "c++_shared"),
        ("x86_64-pc-windows-gnu", "stdc++"),
        ("x86_64-pc-windows-msvc", ""),
    ];
    for (target, runtime) in cases {
        assert_eq!(vars::default_runtime(target), runtime, "{target}");
    }
}

#[test]
fn cxxstdlib_or_else_the_last_stdlib_flag_or_else_the_target_names_the_runtime() {
    // (CXX, CXXFLAGS, CXXSTDLIB, target, runtime)
    let cases = [
        ("clang++", "", None, LINUX, "dylib=stdc++"),
        ("clang++", "-O2 -stdlib=libc++", None, LINUX, "dylib=c++"),
        ("clang++ -stdlib=libc++", "", None, LINUX, "dylib=c++"),
        ("clang++", "--stdlib=libc++", None, LINUX, "dylib=c++"),
        ("clang++", "--stdlib libc++", None, LINUX, "dylib=c++"),
        (
            "clang++",
            "-stdlib=libc++ -stdlib=libstdc++",
            None,
            "aarch64-apple-darwin",
            "dylib=stdc++",
        ),
        (
            "clang++",
            "-stdlib=libc++",
            Some("c++abi"),
            LINUX,
            "dylib=c++abi",
        ),
        ("clang++", "-stdlib=libc++", Some(""), LINUX, ""),
        ("g++", "", Some("static=stdc++"), LINUX, "static=stdc++"),
        ("g++", "", Some("dylib=stdc++"), LINUX, "dylib=stdc++"),
        ("c++", "", None, "aarch64-apple-darwin", "dylib=c++"),
        // MinGW's libstdc++ statically, so that the proc macro's DLL needs none of MinGW's.
        (
            "x86_64-w64-mingw32-g++",
            "",
            None,
            "x86_64-pc-windows-gnu",
            "static=stdc++",
        ),
        (
            "x86_64-w64-mingw32-g++",
            "",
            Some("stdc++"),
            "x86_64-pc-windows-gnu",
            "dylib=stdc++",
        ),
        ("clang++", "", None, MSVC, ""),
    ];
    for (cxx, cxxflags, cxxstdlib, target, runtime) in cases {
        let given = format!("CXX={cxx} CXXFLAGS={cxxflags} CXXSTDLIB={cxxstdlib:?} for {target}");
        let cxx = Some(("CXX".to_owned(), cxx.to_owned()));
        let compiler = toolchain::compiler(
            cxx,
            forms(&[("CXXFLAGS", cxxflags)]),
            target,
            no_visual_studio,
        );
        let compiler = compiler.unwrap_or_else(|line| panic!("{given}: stopped with {line}"));
        let cxxstdlib = cxxstdlib.map(|runtime| ("CXXSTDLIB".to_owned(), runtime.to_owned()));
        assert_eq!(
            toolchain::runtime(cxxstdlib, &compiler, target),
            runtime,
            "{given}"
        );
    }
}

#[test]
fn every_stop_names_what_to_change() {
    let none: &[String] = &[];
    let two = strings(&["CXXFLAGS", "HOST_CXXFLAGS"]);
    let cases = [
        (
            messages::cannot_run(
                "/no/g++",
                "No such file or directory (os error 2)",
                "CXX_x",
                true,
            ),
            "x690-literals: cannot run `/no/g++` (No such file or directory (os error 2)); set \
             CXX_x to a working C++17 compiler",
        ),
        (
            messages::cannot_run("llvm-ar", "Permission denied (os error 13)", "AR", false),
            "x690-literals: cannot run `llvm-ar` (Permission denied (os error 13)); set AR to a \
             working archiver",
        ),
        (
            messages::compile_failed("false", "CXX", "host/host.cpp", "exit status 1", none),
            "x690-literals: `false` (CXX) failed on host/host.cpp with exit status 1; set CXX to \
             a working C++17 compiler",
        ),
        (
            messages::compile_failed("ccache", "HOST_CXX", "src/oid.cpp", "signal 9", &two),
            "x690-literals: `ccache` (HOST_CXX) failed on src/oid.cpp with signal 9; check \
             HOST_CXX, CXXFLAGS and HOST_CXXFLAGS",
        ),
        (
            messages::archive_failed("ar", "AR", "exit status 2"),
            "x690-literals: `ar` (AR) failed to archive the C++ objects with exit status 2; set \
             AR to a working archiver",
        ),
        (
            messages::no_machine_code(&["x690_encode_oid", "x690_encode_int"], "CXX", none),
            "x690-literals: the archive has no machine code for x690_encode_oid and \
             x690_encode_int (LTO objects?), so rustc could not load the macros; check CXX and \
             CXXFLAGS",
        ),
        (
            messages::no_machine_code(&["f", "g", "h"], "HOST_CXX", &strings(&["CXXFLAGS_x"])),
            "x690-literals: the archive has no machine code for f, g and h (LTO objects?), so \
             rustc could not load the macros; check HOST_CXX and CXXFLAGS_x",
        ),
        (
            messages::more_lines(42, "/out/x690_core_0.log"),
            "x690-literals: 42 more lines in /out/x690_core_0.log",
        ),
        (
            messages::file_error("read", "src/", "Permission denied (os error 13)"),
            "x690-literals: cannot read src/: Permission denied (os error 13)",
        ),
        (messages::status_text(Some(1), None), "exit status 1"),
        (messages::status_text(None, Some(11)), "signal 11"),
        (messages::status_text(Some(0), Some(6)), "exit status 0"),
        (messages::status_text(Some(10), None), "exit status 10"),
        (
            messages::status_text(Some(-1073741819), None),
            "exit status -1073741819",
        ),
        (
            messages::status_text(Some(i32::MIN), None),
            "exit status -2147483648",
        ),
        (
            messages::status_text(Some(i32::MAX), None),
            "exit status 2147483647",
        ),
        (messages::status_text(None, None), "no exit status"),
        (
            messages::more_lines(100, "ar.log"),
            "x690-literals: 100 more lines in ar.log",
        ),
    ];
    for (line, expected) in cases {
        assert_eq!(line, expected);
    }
}

#[test]
fn the_jobserver_is_read_from_make_style_flags() {
    // (flags, where the jobserver is: "fd N" or "fifo PATH")
    let cases = [
        ("-j --jobserver-fds=6,7 --jobserver-auth=6,7", Some("fd 6")),
        ("-j2 --jobserver-fds=3,4", Some("fd 3")),
        (
            "-j4 --jobserver-auth=fifo:/tmp/GMfifo8",
            Some("fifo /tmp/GMfifo8"),
        ),
        (
            "--jobserver-auth=3,4 --jobserver-auth=fifo:/tmp/later",
            Some("fifo /tmp/later"),
        ),
        ("-j8", None),
        ("", None),
        ("--jobserver-auth=gmake_semaphore_1234", Some("other")),
        ("--jobserver-auth=6,", Some("other")),
        ("--jobserver-auth=,7", Some("other")),
        ("--jobserver-auth=6,7,8", Some("other")),
        ("--jobserver-auth=-1,-1", Some("other")),
        ("--jobserver-auth=fifo:", Some("other")),
    ];
    for (flags, expected) in cases {
        let found = match jobs::jobserver(flags) {
            Some(jobs::Jobserver::Descriptor(read)) => Some(format!("fd {read}")),
            Some(jobs::Jobserver::Fifo(path)) => Some(format!("fifo {path}")),
            Some(jobs::Jobserver::Other) => Some("other".to_string()),
            None => None,
        };
        assert_eq!(found.as_deref(), expected, "{flags:?}");
    }
}

/// Without a jobserver to take tokens from, the build script runs NUM_JOBS jobs; with one it
/// cannot read without waiting, its own job alone. (Tokens taken: `tests/build_units.rs`.)
#[test]
fn without_tokens_to_take_the_jobs_come_from_num_jobs_or_the_scripts_own() {
    let unreadable = "a jobserver this build script cannot read without waiting";
    // (CARGO_MAKEFLAGS, NUM_JOBS, sources, jobs, why)
    let cases = [
        ("", 15, 13, 13, "no jobserver (NUM_JOBS=15)"),
        ("-j4", 4, 13, 4, "no jobserver (NUM_JOBS=4)"),
        ("", 0, 13, 1, "no jobserver (NUM_JOBS=0)"),
        ("", 15, 0, 1, "no jobserver (NUM_JOBS=15)"),
        (
            "-j --jobserver-auth=cargo-jobserver-1",
            15,
            13,
            1,
            unreadable,
        ),
        ("-j --jobserver-auth=1000000,1000001", 15, 13, 1, unreadable),
    ];
    for (flags, num_jobs, sources, jobs, why) in cases {
        let mut tokens = jobs::Tokens::from_flags(flags);
        let share = jobs::share(&mut tokens, num_jobs, sources);
        let given = format!("{flags:?}, NUM_JOBS={num_jobs}, {sources} sources");
        assert_eq!(share, (jobs, why.to_string()), "{given}");
    }
}

/// Tokens are taken while there are any, without waiting once there are none, and the same
/// bytes are given back: through a named pipe, and through a pipe's descriptors as cargo passes
/// them.
#[cfg(target_os = "linux")]
#[test]
fn tokens_are_taken_without_waiting_and_given_back() {
    use std::io::Write;
    use std::os::unix::io::AsRawFd;

    let dir = std::env::temp_dir().join(format!("x690-jobserver-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let (fifo, mut fifo_end) = jobserver::fifo(&dir);
    let (pipe_reader, mut pipe_writer) = std::io::pipe().unwrap();
    let pipe_flags = format!(
        "-j --jobserver-fds={0},{1} --jobserver-auth={0},{1}",
        pipe_reader.as_raw_fd(),
        pipe_writer.as_raw_fd()
    );
    let fifo_flags = format!("-j3 --jobserver-auth=fifo:{}", fifo.display());

    for (flags, is_fifo) in [(fifo_flags, true), (pipe_flags, false)] {
        let written = if is_fifo {
            fifo_end.write(b"ab").unwrap()
        } else {
            pipe_writer.write(b"ab").unwrap()
        };
        assert_eq!(written, 2);
        let mut tokens = jobs::Tokens::from_flags(&flags);
        assert!(tokens.is_open(), "{flags}");
        assert!(tokens.take() && tokens.take(), "{flags}: two tokens");
        assert!(!tokens.take(), "{flags}: a third while there is none");
        assert_eq!(tokens.held(), 2, "{flags}");
        tokens.give_back();
        assert_eq!(tokens.held(), 1, "{flags}");
        tokens.give_back_all();
        assert_eq!(tokens.held(), 0, "{flags}");
        let path = if is_fifo {
            fifo.clone()
        } else {
            format!("/proc/self/fd/{}", pipe_reader.as_raw_fd()).into()
        };
        let mut back = jobserver::tokens_in(&path, 2);
        back.sort_unstable();
        assert_eq!(back, b"ab", "{flags}");
    }

    // Descriptors that are not a pipe, or not open: no jobserver, rather than a read that waits.
    let file = std::fs::File::create(dir.join("plain")).unwrap();
    let not_pipes = [
        format!("--jobserver-auth={0},{0}", file.as_raw_fd()),
        "--jobserver-auth=1000000,1000001".to_owned(),
        format!("--jobserver-auth=fifo:{}", dir.join("missing").display()),
    ];
    for flags in not_pipes {
        assert!(!jobs::Tokens::from_flags(&flags).is_open(), "{flags}");
    }
    std::fs::remove_dir_all(&dir).unwrap();
}
