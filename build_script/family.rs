//! The two kinds of C++ compiler driver the core is built with, GCC-style (`g++`, `clang++`) and
//! MSVC-style (`cl`, `clang-cl`), and clang++ for an MSVC target between them, each one table:
//! its flags around the user's, how one source becomes one object, the archiver and the
//! archive's name.
//!
//! The user's `CXX` and `CXXFLAGS` are meant for their own C and C++ code (distributions set
//! `-flto`, projects `-fsanitize=...`, `-fno-exceptions`, `/GL`). This library is loaded into the
//! compiler instead, so after the user's flags come the ones it cannot do without.

use crate::vars;

/// One driver family's command lines and file names.
pub struct Family {
    /// Before the user's flags, so that theirs may change them. No optimisation (`-O0`, `/Od`):
    /// every clean build compiles the core, while most crates expand it only a few hundred
    /// times, so its compilation is most of what a user pays for it. GCC-style drivers put each
    /// function and datum in a section of its own, as the ecosystem's C and C++ build helper
    /// does, so that the link can drop what the macros never call.
    pub default_flags: &'static [&'static str],
    /// The option that names the crate root, after the defaults: the units, compiled in
    /// `OUT_DIR`, name their sources and the sources their headers by the path from the crate
    /// root ("host/host.hpp").
    pub include: &'static str,
    /// After the user's flags, so that theirs cannot change them.
    pub required_flags: &'static [&'static str],
    /// The C runtime flags for a dynamic and a static C runtime (`crt-static`), after the user's.
    pub crt_flags: Option<[&'static [&'static str]; 2]>,
    /// The option that tells the driver rustc's target, before the user's flags: clang++ builds
    /// for the machine it runs on unless told.
    pub target_option: Option<&'static str>,
    /// Flags that no flag after them can undo, each standing for its `=` form too: the build
    /// stops on them before it compiles.
    pub permanent_flags: &'static [&'static str],
    /// The arguments that give the source; the last is joined to the path, so that a path is
    /// never read as an option.
    pub source: &'static [&'static str],
    /// The arguments that give the object, after the source's; the last is joined to the path.
    pub object: &'static [&'static str],
    /// What follows a unit's name in its object's file name.
    pub object_suffix: &'static str,
    /// The archiver where `AR` names none and the compiler comes with none.
    pub archiver: &'static str,
    /// The archiver's arguments before the objects, the last one joined to the archive's path.
    pub archive: &'static [&'static str],
    /// The archive's file name, as rustc looks for the library `x690_core`.
    pub library: &'static str,
    /// The compiler where `CXX` names none.
    pub compiler: &'static str,
    /// Whether a compiler named by its path has its archiver beside it: Visual Studio's and
    /// LLVM's Windows installers put neither on `PATH`.
    pub archiver_beside_compiler: bool,
    /// MSVC's command line and conventions: an option may start with `/` as well as `-`, the
    /// compiler is the one a Developer Command Prompt puts on `PATH`, and the objects name their
    /// C++ runtime to the linker themselves.
    pub msvc_style: bool,
}

/// GCC-style drivers. After the user's flags: C++17; position-independent code for a shared
/// library; exceptions, which the core throws and catches; machine code, not LTO objects (GCC's
/// slim objects and LLVM bitcode hold none, and only a linker that runs LTO, which rustc's may
/// not, could link them); no sanitizer, whose run-time rustc does not load. The archive is
/// deterministic (`D`: no dates, owners or modes).
pub const GNU: Family = Family {
    default_flags: &["-O0", "-ffunction-sections", "-fdata-sections"],
    include: "-I",
    required_flags: &[
        "-std=c++17",
        "-fPIC",
        "-fexceptions",
        "-fno-lto",
        "-fno-sanitize=all",
    ],
    crt_flags: None,
    target_option: None,
    // Instrumentation that calls a run-time (gcov, LLVM's profile run-time, sanitizer coverage
    // callbacks, function entry and exit hooks) rustc does not load, and that no one flag takes
    // back in both GCC and Clang.
    permanent_flags: &[
        "--coverage",
        "-fprofile-arcs",
        "-fprofile-generate",
        "-fprofile-instr-generate",
        "-fcs-profile-generate",
        "-fsanitize-coverage",
        "-finstrument-functions",
        "-finstrument-functions-after-inlining",
    ],
    source: &["-c", ""],
    object: &["-o", ""],
    object_suffix: ".o",
    archiver: "ar",
    archive: &["crsD", ""],
    library: "libx690_core.a",
    compiler: "c++",
    archiver_beside_compiler: false,
    msvc_style: false,
};

/// Apple's `ar` has no `D`, which is GNU's and LLVM's; it leaves dates out under
/// `ZERO_AR_DATE=1`, which the build script sets for every archiver.
pub const APPLE: Family = Family {
    archive: &["crs", ""],
    ..GNU
};

/// MSVC-style drivers. After the user's flags: C++17; exceptions; the C runtime Rust links;
/// no whole-program optimisation (`/GL` objects hold no machine code). A sanitizer cannot be
/// undone by a later flag of `cl`, and instrumentation hooks call functions nothing defines.
pub const MSVC: Family = Family {
    // `/Brepro`: no date in the objects' headers, so that the archive is the same bytes from
    // build to build (`lib.exe` itself writes none).
    default_flags: &["/nologo", "/Od", "/Brepro"],
    include: "/I",
    required_flags: &["/std:c++17", "/EHsc", "/GL-"],
    crt_flags: Some([&["/MD"], &["/MT"]]),
    target_option: None,
    permanent_flags: &[
        "/fsanitize",
        "/fsanitize-coverage",
        "/fprofile-instr-generate",
        "/GH",
        "/Gh",
    ],
    source: &["/c", "/Tp"],
    object: &["/Fo"],
    object_suffix: ".obj",
    archiver: "lib.exe",
    archive: &["/NOLOGO", "/OUT:"],
    library: "x690_core.lib",
    compiler: "cl.exe",
    archiver_beside_compiler: true,
    msvc_style: true,
};

/// `clang-cl` comes with LLVM's `lib.exe`, not Visual Studio's.
pub const CLANG_CL: Family = Family {
    archiver: "llvm-lib",
    ..MSVC
};

/// GCC-style clang for an MSVC target, built the MSVC way as the ecosystem's C and C++ build
/// helper builds it: for the target, without `-fPIC`, which clang refuses there, into a `.lib`.
/// The C runtime is chosen as `/MD` and `/MT` choose it: through the macros that pick the STL's
/// runtime, and the library the objects name to the linker (clang 16's `-fms-runtime-lib=` does
/// the same, but clang 14 lacks it).
pub const CLANG_MSVC: Family = Family {
    // `-mno-incremental-linker-compatible` is `/Brepro`'s spelling: no date in the objects'
    // headers.
    default_flags: &[
        "-O0",
        "-ffunction-sections",
        "-fdata-sections",
        "-mno-incremental-linker-compatible",
    ],
    required_flags: &[
        "-std=c++17",
        "-fexceptions",
        "-fno-lto",
        "-fno-sanitize=all",
    ],
    crt_flags: Some([
        &["-D_MT", "-D_DLL", "-Xclang", "--dependent-lib=msvcrt"],
        &["-D_MT", "-Xclang", "--dependent-lib=libcmt"],
    ]),
    target_option: Some("--target="),
    object_suffix: ".obj",
    archiver: "llvm-lib",
    archive: &["/NOLOGO", "/OUT:"],
    library: "x690_core.lib",
    archiver_beside_compiler: true,
    ..GNU
};

/// The family of the first of `words` (a `CXX` value: a wrapper, the compiler, flags) that names
/// an MSVC-style driver, or clang for an MSVC target; else `cl.exe`'s where no compiler was
/// named for an MSVC target; else GNU-style, with Apple's archive for an Apple target.
pub fn of(words: &[String], target: &str) -> &'static Family {
    for word in words {
        if word.starts_with('-') {
            continue;
        }
        let name = word.rsplit(['/', '\\']).next().unwrap_or(word);
        let name = name.to_ascii_lowercase();
        if name == "cl" || name == "cl.exe" {
            return &MSVC;
        }
        if name.starts_with("clang-cl") {
            return &CLANG_CL;
        }
        if name.starts_with("clang") && target.ends_with("-msvc") {
            return &CLANG_MSVC;
        }
    }
    if words.is_empty() && target.ends_with("-msvc") {
        &MSVC
    } else if vars::listed(target, '-', "apple") {
        &APPLE
    } else {
        &GNU
    }
}

impl Family {
    /// Whether `flag` is one that the flags after it cannot undo.
    pub fn cannot_be_undone(&self, flag: &str) -> bool {
        for known in self.permanent_flags {
            // An MSVC-style driver reads `-GH` as `/GH`.
            let rest = if self.msvc_style && flag.starts_with('-') {
                flag[1..].strip_prefix(&known[1..])
            } else {
                flag.strip_prefix(known)
            };
            // The flag, or the flag with its value; an option of it, such as
            // `-fsanitize-coverage-allowlist=`, changes no code alone.
            if let Some(rest) = rest {
                if rest.is_empty() || rest.starts_with('=') {
                    return true;
                }
            }
        }
        false
    }
}
