//! The compiler and its commands, from the forms of `CXX` and `CXXFLAGS` that are set and the
//! target, or the line to stop with where they cannot build a library for rustc; the archiver
//! and its command; the C++ runtime to link.

use crate::family::{self, Family};
use crate::{messages, vars};
use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The compiler's words (a wrapper first, if any) and the user's flags, with the variables they
/// came from.
pub struct Compiler {
    pub family: &'static Family,
    /// The program, or a wrapper and then the program, and the first arguments given with it.
    pub words: Vec<String>,
    /// The variable `words` came from; `CXX` when none was set.
    pub var: String,
    /// The words of every form of `CXXFLAGS` that was set, the least specific first.
    pub flags: Vec<String>,
    /// The forms of `CXXFLAGS` that were set, in the order their flags were joined.
    pub flag_vars: Vec<String>,
    /// `--target=<target>` where the driver must be told.
    pub target_option: Option<String>,
    /// The archiver that comes with the compiler, by its path: found with it, or beside it.
    pub archiver: Option<String>,
    /// The variables both are run with: those Visual Studio's tools need, where the build
    /// script found them.
    pub env: Vec<(&'static str, OsString)>,
}

/// Visual Studio's compiler and archiver, by their full paths, and the variables to run them
/// with (`build_script/visual_studio.rs`).
pub struct Tools {
    pub compiler: PathBuf,
    pub archiver: PathBuf,
    pub env: Vec<(&'static str, OsString)>,
}

/// Visual Studio's name for the architecture of rustc's `target_arch`, where it has tools for it.
/// Here, not in `build_script/visual_studio.rs`, which only Windows builds: the stop that finds
/// no Visual Studio names it on every system.
pub fn visual_studio_arch(target_arch: &str) -> Option<&'static str> {
    match target_arch {
        "x86_64" => Some("x64"),
        "x86" => Some("x86"),
        "aarch64" => Some("arm64"),
        _ => None,
    }
}

/// `cxx` is the first form of `CXX` that is set, `cxxflags` every form of `CXXFLAGS` that is set,
/// the most specific first, each as (name, value). A value that names a file is that program,
/// spaces and all; any other is words. Where none names a compiler, an MSVC target takes
/// Visual Studio's from `visual_studio`. Returns the compiler, or the line to stop with: the
/// one `visual_studio` gave, or the first flag of `CXX` or `CXXFLAGS` that cannot be undone.
pub fn compiler(
    cxx: Option<(String, String)>,
    mut cxxflags: Vec<(String, String)>,
    target: &str,
    visual_studio: impl FnOnce() -> Result<Tools, String>,
) -> Result<Compiler, String> {
    let (var, words) = match cxx {
        Some((var, value)) => (var, tool_words(&value)),
        None => ("CXX".to_string(), Vec::new()),
    };
    let family = family::of(&words, target);
    let mut compiler = Compiler {
        family,
        words,
        var,
        flags: Vec::new(),
        flag_vars: Vec::new(),
        target_option: family
            .target_option
            .map(|option| format!("{option}{target}")),
        archiver: None,
        env: Vec::new(),
    };
    if compiler.words.is_empty() && family.msvc_style {
        let tools = visual_studio()?;
        compiler
            .words
            .push(tools.compiler.to_string_lossy().into_owned());
        compiler.archiver = Some(tools.archiver.to_string_lossy().into_owned());
        compiler.env = tools.env;
    } else if compiler.words.is_empty() {
        compiler.words.push(family.compiler.to_string());
    } else if family.archiver_beside_compiler {
        compiler.archiver = archiver_beside(&compiler.words[0], family.archiver);
    }
    refuse_permanent(family, &compiler.words, &compiler.var)?;
    // The least specific first, so that the target's own flags come last and win.
    while let Some((var, value)) = cxxflags.pop() {
        let mut flags = vars::words(&value);
        refuse_permanent(family, &flags, &var)?;
        compiler.flags.append(&mut flags);
        compiler.flag_vars.push(var);
    }
    Ok(compiler)
}

/// `Err` with the line to stop with for the first of `words`, from the variable `var`, that no
/// flag after it can undo.
fn refuse_permanent(family: &Family, words: &[String], var: &str) -> Result<(), String> {
    for word in words {
        if family.cannot_be_undone(word) {
            return Err(messages::cannot_be_undone(word, var));
        }
    }
    Ok(())
}

/// The words of a tool's variable: a value that names a file is that program, spaces and all;
/// any other is words, the program (or a wrapper) and then its first arguments.
fn tool_words(value: &str) -> Vec<String> {
    if Path::new(value).is_file() {
        vec![value.to_string()]
    } else {
        vars::words(value)
    }
}

/// The archiver's words and the variable they came from: `ar`, the first form of `AR` that is
/// set, where it names a program; else the archiver that comes with the compiler, else the
/// family's.
pub fn archiver(ar: Option<(String, String)>, compiler: &Compiler) -> (String, Vec<String>) {
    if let Some((var, value)) = ar {
        let words = tool_words(&value);
        if !words.is_empty() {
            return (var, words);
        }
    }
    let archiver = match &compiler.archiver {
        Some(archiver) => archiver.clone(),
        None => compiler.family.archiver.to_string(),
    };
    ("AR".to_string(), vec![archiver])
}

/// `archiver` in the folder of `program`, where `program` is named by its path and the archiver
/// is there.
fn archiver_beside(program: &str, archiver: &str) -> Option<String> {
    let program = Path::new(program);
    if program.parent()?.as_os_str().is_empty() {
        return None;
    }
    // As this system names a program: `lib.exe` is `lib` beside a compiler on Linux.
    let name = archiver.strip_suffix(".exe").unwrap_or(archiver);
    let path = program.with_file_name(format!("{name}{}", std::env::consts::EXE_SUFFIX));
    if !path.is_file() {
        return None;
    }
    Some(path.to_string_lossy().into_owned())
}

/// The C++ runtime to link, as cargo's `rustc-link-lib` names it (`dylib=stdc++`), or empty for
/// none: `CXXSTDLIB` where a form of it is set (empty for none; a kind given with it, as in
/// `static=stdc++`, is kept), else the one that the last `-stdlib=` flag (or Clang's
/// `--stdlib=`, `--stdlib`) chose, else the target's own; none for an MSVC-style driver, whose
/// objects name their runtime to the linker. Clang's `-stdlib=libc++` alone would otherwise leave
/// the library needing libc++ with libstdc++ linked, and so unloadable. MinGW's libstdc++ is
/// linked statically: Windows looks for the DLLs a proc macro needs beside rustc and on `PATH`,
/// where MinGW's seldom are.
pub fn runtime(cxxstdlib: Option<(String, String)>, compiler: &Compiler, target: &str) -> String {
    if let Some((_, runtime)) = cxxstdlib {
        let has_kind = runtime.bytes().any(|byte| byte == b'=');
        return if runtime.is_empty() || has_kind {
            runtime
        } else {
            format!("dylib={runtime}")
        };
    }
    if compiler.family.msvc_style {
        return String::new();
    }
    let mut runtime = vars::default_runtime(target);
    // Clang's `--stdlib` may take its value as the next word.
    let mut value_next = false;
    for flag in compiler.words[1..].iter().chain(&compiler.flags) {
        let chosen = if value_next {
            Some(flag.as_str())
        } else if let Some(value) = flag.strip_prefix("-stdlib=") {
            Some(value)
        } else {
            flag.strip_prefix("--stdlib=")
        };
        value_next = flag == "--stdlib";
        match chosen {
            Some("libc++") => runtime = "c++",
            Some("libstdc++") => runtime = "stdc++",
            _ => {}
        }
    }
    if runtime.is_empty() {
        String::new()
    } else if runtime == "stdc++" && target.ends_with("-windows-gnu") {
        "static=stdc++".to_string()
    } else {
        format!("dylib={runtime}")
    }
}

/// The command that compiles `source` to `object`: the user's flags come after the defaults
/// they may change and before what the library cannot do without. `static_crt`: the target
/// links the C runtime statically (`crt-static`); `root`: the crate root.
pub fn compile_command(
    compiler: &Compiler,
    static_crt: bool,
    root: &Path,
    source: &Path,
    object: &Path,
) -> Command {
    let family = compiler.family;
    let mut command = Command::new(program(&compiler.words[0], root));
    command
        .args(&compiler.words[1..])
        .args(family.default_flags);
    arg_with_path(&mut command, &[family.include], root);
    command
        .args(&compiler.target_option)
        .args(&compiler.flags)
        .args(family.required_flags);
    if let Some(crt) = family.crt_flags {
        command.args(crt[usize::from(static_crt)]);
    }
    arg_with_path(&mut command, family.source, source);
    arg_with_path(&mut command, family.object, object);
    command.envs(compiler.env.iter().cloned());
    command
}

/// The command that archives `objects` into `library` with `archiver`, its program (a relative
/// path to it taken from `root`) and first arguments, in the compiler's environment.
pub fn archive_command(
    compiler: &Compiler,
    archiver: &[String],
    root: &Path,
    library: &Path,
    objects: &[PathBuf],
) -> Command {
    let mut command = Command::new(program(&archiver[0], root));
    command.args(&archiver[1..]);
    arg_with_path(&mut command, compiler.family.archive, library);
    command.args(objects).envs(compiler.env.iter().cloned());
    command
}

/// `program` as a command run in another folder finds it: a path (`./tools/c++`) from `root`,
/// where cargo runs the build script (`join` keeps an absolute one); a bare name on `PATH`.
fn program(program: &str, root: &Path) -> PathBuf {
    let path = Path::new(program);
    match path.file_name() {
        Some(name) if name == path.as_os_str() => path.to_path_buf(),
        _ => root.join(path),
    }
}

/// `words`, the last of them joined to `path`.
fn arg_with_path(command: &mut Command, words: &[&str], path: &Path) {
    if let Some((last, first)) = words.split_last() {
        let mut joined = OsString::from(last);
        joined.push(path);
        command.args(first).arg(joined);
    }
}
