//! The compiler and its command line, from the forms of `CXX` and `CXXFLAGS` that are set, or the
//! line to stop with where they cannot build a library for rustc.

use crate::{flags, messages, vars};

/// The compiler's words (a wrapper first, if any) and the user's flags, with the variables they
/// came from.
pub struct Compiler {
    pub words: Vec<String>,
    /// The variable `words` came from; `CXX` when none was set.
    pub var: String,
    pub flags: Vec<String>,
    /// The forms of `CXXFLAGS` that were set, in the order their flags were joined.
    pub flag_vars: Vec<String>,
}

/// `cxx` is the first form of `CXX` that is set, `cxxflags` every form of `CXXFLAGS` that is set,
/// the most specific first, each as (name, value).
pub fn compiler(
    cxx: Option<(String, String)>,
    mut cxxflags: Vec<(String, String)>,
) -> Result<Compiler, String> {
    let (var, mut words) = match cxx {
        Some((var, value)) => (var, vars::words(&value)),
        None => ("CXX".to_owned(), Vec::new()),
    };
    if words.is_empty() {
        words.push("c++".to_owned());
    }
    for word in &words {
        if !word.starts_with('-') && flags::is_msvc_driver(word) {
            return Err(messages::msvc_unsupported(&format!("`{word}` ({var})")));
        }
        if flags::cannot_be_undone(word) {
            return Err(messages::cannot_be_undone(word, &var));
        }
    }
    let mut compiler = Compiler {
        words,
        var,
        flags: Vec::new(),
        flag_vars: Vec::new(),
    };
    // The least specific first, so that the target's own flags come last and win.
    while let Some((var, value)) = cxxflags.pop() {
        for flag in vars::words(&value) {
            if flags::cannot_be_undone(&flag) {
                return Err(messages::cannot_be_undone(&flag, &var));
            }
            compiler.flags.push(flag);
        }
        compiler.flag_vars.push(var);
    }
    Ok(compiler)
}

/// The C++ runtime to link: `CXXSTDLIB` where a form of it is set (empty for none), else the one that the
/// last `-stdlib=` flag chose, else the target's own. Clang's `-stdlib=libc++` alone would
/// otherwise leave the library needing libc++ with libstdc++ linked, and so unloadable.
pub fn runtime(cxxstdlib: Option<(String, String)>, compiler: &Compiler, target: &str) -> String {
    if let Some((_, runtime)) = cxxstdlib {
        return runtime;
    }
    let mut runtime = vars::default_runtime(target);
    for list in [&compiler.words[1..], &compiler.flags[..]] {
        for flag in list {
            if flag == "-stdlib=libc++" {
                runtime = "c++";
            } else if flag == "-stdlib=libstdc++" {
                runtime = "stdc++";
            }
        }
    }
    runtime.to_owned()
}

/// The arguments after the program, but for the unit and the object: the user's flags come
/// after the defaults they may change and before what the library cannot do without.
pub fn compile_flags(compiler: &Compiler) -> Vec<String> {
    let mut args = Vec::new();
    for word in &compiler.words[1..] {
        args.push(word.clone());
    }
    for flag in flags::DEFAULT_FLAGS {
        args.push(flag.to_owned());
    }
    for flag in flags::INCLUDE_FLAGS {
        args.push(flag.to_owned());
    }
    for flag in &compiler.flags {
        args.push(flag.clone());
    }
    for flag in flags::REQUIRED_FLAGS {
        args.push(flag.to_owned());
    }
    args
}
