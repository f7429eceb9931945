//! Compiles the C++ expanders into a static library with the system's C++ compiler.
//!
//! The tools are found the way the ecosystem's build helpers find them: `CXX`, `CXXFLAGS` and
//! `AR`, each first as `VAR_<target>`, `VAR_<target_with_underscores>` and `HOST_VAR` (or
//! `TARGET_VAR` when cross-compiling). `CXXSTDLIB` names the C++ runtime to link; empty means none.
//!
//! Every user of the crate compiles this file before running it, so it keeps to plain loops over
//! a few concrete types: each closure, iterator chain or new element type handed to the standard
//! library is more code for rustc to generate.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command};

const SOURCE_DIRS: [&str; 2] = ["src", "host"];

// -O1: as fast per invocation as -O2 here, and quicker to compile.
const CXX_FLAGS: [&str; 6] = [
    "-std=c++17",
    "-O1",
    "-fPIC",
    "-ffunction-sections",
    "-fdata-sections",
    // Sources include by paths from the crate root ("host/host.hpp", "src/buffer.hpp").
    "-I.",
];

fn main() {
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
    let target = cargo_var("TARGET").to_string_lossy().into_owned();
    let host = cargo_var("HOST").to_string_lossy().into_owned();
    let lookup = Lookup {
        target: &target,
        kind: if target == host { "HOST" } else { "TARGET" },
    };

    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for dir in SOURCE_DIRS {
        list_cpp_files(dir, &mut sources, &mut headers);
    }
    rerun_if_changed(&sources);
    rerun_if_changed(&headers);
    println!("cargo:rerun-if-changed=build.rs");

    // A compiler may be given behind a wrapper ("ccache g++"), as other build helpers allow.
    let mut cxx = words(lookup.var("CXX"));
    if cxx.is_empty() {
        cxx.push("c++".to_owned());
    }
    let user_flags = words(lookup.var("CXXFLAGS"));
    let ar = match lookup.var("AR") {
        Some(ar) if !ar.is_empty() => ar,
        _ => OsString::from("ar"),
    };

    // As many compiler processes as cargo grants jobs: the slowest one bounds the build, not
    // their sum. With fewer jobs than sources, sources share a unit, so that the standard headers
    // are parsed once per process rather than once per source.
    let jobs = match env::var_os("NUM_JOBS") {
        Some(jobs) => jobs.to_string_lossy().parse().unwrap_or(1),
        None => 1,
    };
    let units = translation_units(sources, jobs, &out_dir);
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut compilers: Vec<Child> = Vec::new();
    for unit in &units {
        let object = out_dir.join(format!("x690_core_{}.o", objects.len()));
        let mut command = Command::new(&cxx[0]);
        command.args(&cxx[1..]).args(CXX_FLAGS).args(&user_flags);
        command.arg("-c").arg(unit).arg("-o").arg(&object);
        compilers.push(spawn(command, cxx[0].as_ref(), "CXX"));
        objects.push(object);
    }
    let mut failed = false;
    for (index, compiler) in compilers.iter_mut().enumerate() {
        if !finish(compiler, cxx[0].as_ref(), "CXX") {
            eprintln!(
                "x690-literals: {} failed to compile {}",
                cxx[0],
                units[index].display()
            );
            failed = true;
        }
    }
    if failed {
        process::exit(1);
    }

    let library = out_dir.join("libx690_core.a");
    let _ = fs::remove_file(&library);
    let mut archive = Command::new(&ar);
    archive.arg("crs").arg(&library).args(&objects);
    if !finish(&mut spawn(archive, &ar, "AR"), &ar, "AR") {
        fail(format_args!(
            "{} failed to archive the C++ objects",
            ar.to_string_lossy()
        ));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=x690_core");
    let runtime = cxx_runtime(&lookup);
    if !runtime.is_empty() {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
}

/// A variable cargo always sets for a build script.
fn cargo_var(name: &str) -> OsString {
    match env::var_os(name) {
        Some(value) => value,
        None => panic!("cargo sets {name}"),
    }
}

struct Lookup<'a> {
    target: &'a str,
    kind: &'a str,
}

impl Lookup<'_> {
    /// The first of `VAR_<target>`, `VAR_<target_with_underscores>`, `<kind>_VAR`, `VAR` that
    /// is set.
    fn var(&self, name: &str) -> Option<OsString> {
        let names = [
            format!("{name}_{}", self.target),
            format!("{name}_{}", replaced(self.target, '-', '_')),
            format!("{}_{name}", self.kind),
            name.to_owned(),
        ];
        let mut value = None;
        for name in &names {
            println!("cargo:rerun-if-env-changed={name}");
            if value.is_none() {
                value = env::var_os(name);
            }
        }
        value
    }
}

/// The words of `value`, split on white space; none when it is unset or blank.
fn words(value: Option<OsString>) -> Vec<String> {
    let mut words: Vec<String> = Vec::new();
    let mut word = String::new();
    for c in value.unwrap_or_default().to_string_lossy().chars() {
        if !c.is_whitespace() {
            word.push(c);
        } else if !word.is_empty() {
            words.push(word);
            word = String::new();
        }
    }
    if !word.is_empty() {
        words.push(word);
    }
    words
}

/// `text` with every `from` made a `to`.
fn replaced(text: &str, from: char, to: char) -> String {
    let mut replaced = String::new();
    for c in text.chars() {
        replaced.push(if c == from { to } else { c });
    }
    replaced
}

/// Adds the C++ sources and headers in `dir` to the lists, each kept sorted so that the build is
/// the same on every machine, whatever order the directory lists them in.
fn list_cpp_files(dir: &str, sources: &mut Vec<PathBuf>, headers: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(error) => fail(format_args!("cannot read {dir}/: {error}")),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(error) => fail(format_args!("cannot read {dir}/: {error}")),
        };
        let extension = path.extension().unwrap_or_default();
        let list = if extension == "cpp" {
            &mut *sources
        } else if extension == "hpp" || extension == "h" || extension == "inc" {
            &mut *headers
        } else {
            continue;
        };
        let mut at = list.len();
        while at > 0 && list[at - 1] > path {
            at -= 1;
        }
        list.insert(at, path);
    }
}

fn rerun_if_changed(files: &[PathBuf]) {
    for file in files {
        println!("cargo:rerun-if-changed={}", file.display());
    }
}

/// The files to compile: each source itself when there are jobs enough, otherwise `jobs`
/// generated units that include the sources, balanced by size.
fn translation_units(mut sources: Vec<PathBuf>, jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    if jobs >= sources.len() {
        return sources;
    }
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let mut sizes: Vec<u64> = Vec::new();
    for source in &sources {
        sizes.push(match fs::metadata(source) {
            Ok(metadata) => metadata.len(),
            Err(_) => 0,
        });
    }
    let mut loads: Vec<u64> = Vec::new();
    let mut texts: Vec<String> = Vec::new();
    while loads.len() < jobs.max(1) {
        loads.push(0);
        texts.push(String::new());
    }
    // The largest source left (the first of equals, in path order) goes to the lightest unit
    // (the first of equals), until none is left.
    while !sources.is_empty() {
        let mut largest = 0;
        for (index, size) in sizes.iter().enumerate() {
            if *size > sizes[largest] {
                largest = index;
            }
        }
        let mut lightest = 0;
        for (index, load) in loads.iter().enumerate() {
            if *load < loads[lightest] {
                lightest = index;
            }
        }
        loads[lightest] += sizes.remove(largest);
        let path = root.join(sources.remove(largest));
        let path = replaced(&path.to_string_lossy(), '\\', '/');
        texts[lightest].push_str(&format!("#include \"{path}\"\n"));
    }
    let mut units = Vec::new();
    for text in texts {
        let unit = out_dir.join(format!("x690_core_{}.cpp", units.len()));
        // Rewritten only on change, so the compiler's inputs keep their times.
        let unchanged = match fs::read_to_string(&unit) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !unchanged {
            if let Err(error) = fs::write(&unit, text) {
                fail(format_args!("cannot write {}: {error}", unit.display()));
            }
        }
        units.push(unit);
    }
    units
}

/// The C++ runtime to link: `CXXSTDLIB` when set (empty for none), else the platform's.
fn cxx_runtime(lookup: &Lookup) -> String {
    if let Some(runtime) = lookup.var("CXXSTDLIB") {
        return runtime.to_string_lossy().into_owned();
    }
    let os = env::var_os("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let runtime = match os.to_str() {
        Some(
            "macos" | "ios" | "tvos" | "watchos" | "visionos" | "freebsd" | "openbsd" | "netbsd"
            | "dragonfly",
        ) => "c++",
        _ => "stdc++",
    };
    runtime.to_owned()
}

fn spawn(mut command: Command, tool: &OsStr, var: &str) -> Child {
    match command.spawn() {
        Ok(child) => child,
        Err(error) => cannot_run(tool, var, &error),
    }
}

/// Whether the tool ran to a successful end.
fn finish(child: &mut Child, tool: &OsStr, var: &str) -> bool {
    match child.wait() {
        Ok(status) => status.success(),
        Err(error) => cannot_run(tool, var, &error),
    }
}

fn cannot_run(tool: &OsStr, var: &str, error: &io::Error) -> ! {
    let what = if var == "AR" {
        "archiver"
    } else {
        "C++17 compiler"
    };
    fail(format_args!(
        "cannot run `{}` ({error}); set {var} to a working {what}",
        tool.to_string_lossy()
    ))
}

fn fail(message: fmt::Arguments) -> ! {
    eprintln!("x690-literals: {message}");
    process::exit(1);
}
