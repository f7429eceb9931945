//! The compiler and its commands, from the forms of `CXX` and `CXXFLAGS` that are set and the
//! target, or the line to stop with where they cannot build a library for rustc.

use crate::family::{self, Family};
use crate::{messages, vars};
use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The compiler's words (a wrapper first, if any) and the user's flags, with the variables they
/// came from.
pub struct Compiler {
    pub family: &'static Family,
    pub words: Vec<String>,
    /// The variable `words` came from; `CXX` when none was set.
    pub var: String,
    pub flags: Vec<String>,
    /// The forms of `CXXFLAGS` that were set, in the order their flags were joined.
    pub flag_vars: Vec<String>,
}

/// `cxx` is the first form of `CXX` that is set, `cxxflags` every form of `CXXFLAGS` that is set,
/// the most specific first, each as (name, value). Where none names a compiler, an MSVC target
/// takes `cl.exe` from `path` (`PATH`), as a Developer Command Prompt sets it.
pub fn compiler(
    cxx: Option<(String, String)>,
    mut cxxflags: Vec<(String, String)>,
    target: &str,
    path: Option<OsString>,
) -> Result<Compiler, String> {
    let (var, words) = match cxx {
        Some((var, value)) => (var, vars::words(&value)),
        None => ("CXX".to_string(), Vec::new()),
    };
    let family = family::of(&words, target);
    let mut compiler = Compiler {
        family,
        words,
        var,
        flags: Vec::new(),
        flag_vars: Vec::new(),
    };
    if compiler.words.is_empty() {
        if family.msvc_style && !on_path(family.compiler, path) {
            return Err(messages::no_msvc_compiler(target));
        }
        compiler.words.push(family.compiler.to_string());
    }
    for word in &compiler.words {
        if family.cannot_be_undone(word) {
            return Err(messages::cannot_be_undone(word, &compiler.var));
        }
    }
    // The least specific first, so that the target's own flags come last and win.
    cxxflags.reverse();
    for (var, value) in cxxflags {
        let mut flags = vars::words(&value);
        for flag in &flags {
            if family.cannot_be_undone(flag) {
                return Err(messages::cannot_be_undone(flag, &var));
            }
        }
        compiler.flags.append(&mut flags);
        compiler.flag_vars.push(var);
    }
    Ok(compiler)
}

/// Whether `program` is a file in one of the folders of `path` (a `PATH` value).
fn on_path(program: &str, path: Option<OsString>) -> bool {
    if let Some(path) = path {
        for dir in std::env::split_paths(&path) {
            if dir.join(program).is_file() {
                return true;
            }
        }
    }
    false
}

/// The C++ runtime to link: `CXXSTDLIB` where a form of it is set (empty for none), else the one
/// that the last `-stdlib=` flag chose, else the target's own; none for an MSVC-style driver,
/// whose objects name their runtime to the linker. Clang's `-stdlib=libc++` alone would
/// otherwise leave the library needing libc++ with libstdc++ linked, and so unloadable.
pub fn runtime(cxxstdlib: Option<(String, String)>, compiler: &Compiler, target: &str) -> String {
    if let Some((_, runtime)) = cxxstdlib {
        return runtime;
    }
    if compiler.family.msvc_style {
        return String::new();
    }
    let mut runtime = vars::default_runtime(target);
    for flag in compiler.words[1..].iter().chain(&compiler.flags) {
        match flag.as_str() {
            "-stdlib=libc++" => runtime = "c++",
            "-stdlib=libstdc++" => runtime = "stdc++",
            _ => {}
        }
    }
    runtime.to_string()
}

/// The command that compiles `source` to `object`: the user's flags come after the defaults
/// they may change and before what the library cannot do without. `static_crt`: the target
/// links the C runtime statically (`crt-static`).
pub fn compile_command(
    compiler: &Compiler,
    static_crt: bool,
    source: &Path,
    object: &Path,
) -> Command {
    let family = compiler.family;
    let mut command = Command::new(&compiler.words[0]);
    for word in &compiler.words[1..] {
        command.arg(word);
    }
    for flag in family.default_flags {
        command.arg(flag);
    }
    for flag in &compiler.flags {
        command.arg(flag);
    }
    for flag in family.required_flags {
        command.arg(flag);
    }
    if let Some(crt) = family.crt_flags {
        command.arg(crt[usize::from(static_crt)]);
    }
    arg_with_path(&mut command, family.source, source);
    arg_with_path(&mut command, family.object, object);
    command
}

/// The command that archives `objects` into `library` with `archiver`.
pub fn archive_command(
    family: &Family,
    archiver: &str,
    library: &Path,
    objects: &[PathBuf],
) -> Command {
    let mut command = Command::new(archiver);
    arg_with_path(&mut command, family.archive, library);
    for object in objects {
        command.arg(object);
    }
    command
}

/// `words`, the last of them joined to `path`.
fn arg_with_path(command: &mut Command, words: &[&str], path: &Path) {
    if let Some((last, first)) = words.split_last() {
        let mut joined = OsString::from(last);
        joined.push(path);
        for word in first {
            command.arg(word);
        }
        command.arg(joined);
    }
}
