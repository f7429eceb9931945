//! The compiler and its commands, from the forms of `CXX` and `CXXFLAGS` that are set and the
//! target, or the line to stop with where they cannot build a library for rustc.

use crate::family::{self, Family};
use crate::visual_studio::Tools;
use crate::{messages, vars};
use std::ffi::OsString;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::Command;

/// A command that is never dropped. The build script makes one per unit and one for the
/// archiver, and exits soon after running them; dropping a `Command` would have rustc generate
/// its destructor, the map of its environment's changes included, for every user of the crate.
pub type Tool = ManuallyDrop<Command>;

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
    /// `--target=<target>` where the driver must be told.
    pub target_option: Option<String>,
    /// The archiver that comes with the compiler, by its path: found with it, or beside it.
    pub archiver: Option<String>,
    /// The variables both are run with: those Visual Studio's tools need, where the build
    /// script found them.
    pub env: Vec<(&'static str, OsString)>,
}

/// `cxx` is the first form of `CXX` that is set, `cxxflags` every form of `CXXFLAGS` that is set,
/// the most specific first, each as (name, value). A value that names a file is that program,
/// spaces and all; any other is words. Where none names a compiler, an MSVC target takes
/// Visual Studio's from `visual_studio` (`build_script/visual_studio.rs`).
pub fn compiler(
    cxx: Option<(String, String)>,
    mut cxxflags: Vec<(String, String)>,
    target: &str,
    visual_studio: impl FnOnce() -> Result<Tools, String>,
) -> Result<Compiler, String> {
    let (var, words) = match cxx {
        Some((var, value)) if Path::new(&value).is_file() => (var, vec![value]),
        Some((var, value)) => (var, vars::words(&value)),
        None => ("CXX".to_owned(), Vec::new()),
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
        compiler.words.push(family.compiler.to_owned());
    } else if family.archiver_beside_compiler {
        compiler.archiver = archiver_beside(&compiler.words[0], family.archiver);
    }
    for word in &compiler.words {
        if family.cannot_be_undone(word) {
            return Err(messages::cannot_be_undone(word, &compiler.var));
        }
    }
    // The least specific first, so that the target's own flags come last and win.
    while let Some((var, value)) = cxxflags.pop() {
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

/// `archiver` in the folder of `program`, where `program` is named by its path and the
/// archiver is there, with or without `.exe`.
fn archiver_beside(program: &str, archiver: &str) -> Option<String> {
    let folder = Path::new(program).parent()?;
    if folder.as_os_str().is_empty() {
        return None;
    }
    let name = archiver.trim_end_matches(".exe");
    [format!("{name}.exe"), name.to_owned()]
        .iter()
        .map(|file| folder.join(file))
        .find(|path| path.is_file())
        .map(|path| path.to_string_lossy().into_owned())
}

/// The C++ runtime to link, as cargo's `rustc-link-lib` names it (`dylib=stdc++`), or empty for
/// none: `CXXSTDLIB` where a form of it is set (empty for none), else the one that the last
/// `-stdlib=` flag chose, else the target's own; none for an MSVC-style driver, whose objects
/// name their runtime to the linker. Clang's `-stdlib=libc++` alone would otherwise leave the
/// library needing libc++ with libstdc++ linked, and so unloadable. MinGW's libstdc++ is linked
/// statically: Windows looks for the DLLs a proc macro needs beside rustc and on `PATH`, where
/// MinGW's are seldom found.
pub fn runtime(cxxstdlib: Option<(String, String)>, compiler: &Compiler, target: &str) -> String {
    if let Some((_, runtime)) = cxxstdlib {
        return if runtime.is_empty() {
            runtime
        } else {
            format!("dylib={runtime}")
        };
    }
    if compiler.family.msvc_style {
        return String::new();
    }
    let mut runtime = vars::default_runtime(target);
    for list in &[&compiler.words[1..], &compiler.flags[..]] {
        for flag in list.iter() {
            match flag.as_str() {
                "-stdlib=libc++" => runtime = "c++",
                "-stdlib=libstdc++" => runtime = "stdc++",
                _ => {}
            }
        }
    }
    if runtime.is_empty() {
        String::new()
    } else if runtime == "stdc++" && target.ends_with("-windows-gnu") {
        "static=stdc++".to_owned()
    } else {
        format!("dylib={runtime}")
    }
}

/// The command that compiles `source` to `object`: the user's flags come after the defaults
/// they may change and before what the library cannot do without. `static_crt`: the target
/// links the C runtime statically (`crt-static`).
pub fn compile_command(
    compiler: &Compiler,
    static_crt: bool,
    source: &Path,
    object: &Path,
) -> Tool {
    let family = compiler.family;
    let mut command = ManuallyDrop::new(Command::new(compiler.words[0].as_str()));
    for word in &compiler.words[1..] {
        command.arg(word.as_str());
    }
    for flag in family.default_flags {
        command.arg(*flag);
    }
    if let Some(option) = &compiler.target_option {
        command.arg(option.as_str());
    }
    for flag in &compiler.flags {
        command.arg(flag.as_str());
    }
    for flag in family.required_flags {
        command.arg(*flag);
    }
    if let Some(crt) = family.crt_flags {
        command.args(crt[usize::from(static_crt)]);
    }
    command.envs(compiler.env.iter().map(|(name, value)| (*name, value)));
    arg_with_path(&mut command, family.source, source);
    arg_with_path(&mut command, family.object, object);
    command
}

/// The command that archives `objects` into `library` with `archiver`, in the compiler's
/// environment.
pub fn archive_command(
    compiler: &Compiler,
    archiver: &str,
    library: &Path,
    objects: &[PathBuf],
) -> Tool {
    let mut command = ManuallyDrop::new(Command::new(archiver));
    arg_with_path(&mut command, compiler.family.archive, library);
    for object in objects {
        command.arg(object.as_os_str());
    }
    command.envs(compiler.env.iter().map(|(name, value)| (*name, value)));
    command
}

/// `words`, the last of them joined to `path`.
fn arg_with_path(command: &mut Command, words: &[&str], path: &Path) {
    if let Some((last, first)) = words.split_last() {
        for word in first {
            command.arg(*word);
        }
        let mut joined = OsString::from(*last);
        joined.push(path);
        command.arg(joined.as_os_str());
    }
}
