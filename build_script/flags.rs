//! The compiler's command line around the user's flags, and the toolchains and flags that cannot
//! make a library for rustc to load.
//!
//! The user's `CXX` and `CXXFLAGS` are meant for their own C and C++ code (distributions set
//! `-flto`, projects `-fsanitize=...`, `-fno-exceptions`). This library is loaded into the
//! compiler instead, so after the user's flags come the ones it cannot do without.

/// Before the user's flags, so that theirs may change them. `-O1`: as fast per expansion as
/// `-O2` here, and quicker to compile.
pub const DEFAULT_FLAGS: [&str; 3] = ["-O1", "-ffunction-sections", "-fdata-sections"];

/// Where the sources find the headers they include: they name each header by its path from the
/// crate root ("host/host.hpp", "src/buffer.hpp"), and cargo runs the build script there.
pub const INCLUDE_FLAGS: [&str; 1] = ["-I."];

/// After the user's flags, so that theirs cannot change them: C++17; position-independent code
/// for a shared library; exceptions, which the core throws and catches; machine code, not LTO
/// objects (GCC's slim objects and LLVM bitcode hold none, and only a linker that runs LTO, which
/// rustc's may not, could link them); no sanitizer, whose run-time rustc does not load.
pub const REQUIRED_FLAGS: [&str; 5] = [
    "-std=c++17",
    "-fPIC",
    "-fexceptions",
    "-fno-lto",
    "-fno-sanitize=all",
];

/// Flags that make code call into an instrumentation run-time (gcov, LLVM's profile run-time,
/// sanitizer coverage callbacks, function entry and exit hooks), which rustc does not load, and
/// which no one flag takes back in both GCC and Clang. Each stands for its `=` and `-` forms
/// too (`-fprofile-generate=dir`, `-finstrument-functions-after-inlining`).
const INSTRUMENTING: [&str; 7] = [
    "--coverage",
    "-fprofile-arcs",
    "-fprofile-generate",
    "-fprofile-instr-generate",
    "-fcs-profile-generate",
    "-fsanitize-coverage",
    "-finstrument-functions",
];

/// Whether `flag` is one that the flags after it cannot undo.
pub fn cannot_be_undone(flag: &str) -> bool {
    for known in INSTRUMENTING {
        if let Some(rest) = flag.strip_prefix(known) {
            // `-finstrument-functions-after-inlining` is Clang's later variant.
            if rest.is_empty() || rest.starts_with('=') || rest.starts_with('-') {
                return true;
            }
        }
    }
    false
}

/// Whether the program `word` of a `CXX` value is a driver with MSVC's command line (`cl`,
/// `clang-cl`), which takes none of the flags above.
pub fn is_msvc_driver(word: &str) -> bool {
    let mut name = String::new();
    for c in word.chars() {
        if c == '/' || c == '\\' {
            name.clear();
        } else {
            name.push(c.to_ascii_lowercase());
        }
    }
    let name = name.strip_suffix(".exe").unwrap_or(&name);
    name == "cl" || name.starts_with("clang-cl")
}

/// Whether `target` is built with an MSVC-style toolchain.
pub fn is_msvc_target(target: &str) -> bool {
    target.ends_with("-msvc")
}
