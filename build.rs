//! Compiles the C++ expanders into a static library with the system's C++ compiler.
//!
//! The tools are found the way the ecosystem's build helpers find them: `CXX`, `CXXFLAGS` and
//! `AR`, each first as `VAR_<target>`, `VAR_<target_with_underscores>` and `HOST_VAR` (or
//! `TARGET_VAR` when cross-compiling). `CXXSTDLIB` names the C++ runtime to link; empty means none.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command};

const SOURCE_DIRS: [&str; 2] = ["src", "host"];

fn main() {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let target = env::var("TARGET").expect("cargo sets TARGET");
    let host = env::var("HOST").expect("cargo sets HOST");
    let lookup = Lookup {
        target: &target,
        kind: if target == host { "HOST" } else { "TARGET" },
    };

    let (sources, headers) = cpp_files();
    for file in sources.iter().chain(&headers) {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    println!("cargo:rerun-if-changed=build.rs");

    // A compiler may be given behind a wrapper ("ccache g++"), as other build helpers allow.
    let cxx_words = words(lookup.var("CXX"), "c++");
    let (cxx, cxx_prefix) = cxx_words.split_first().expect("words() is never empty");
    let cxx = OsString::from(cxx);
    let user_flags = words(lookup.var("CXXFLAGS"), "");
    let ar = lookup.var("AR").unwrap_or_else(|| "ar".into());

    // As many compiler processes as cargo grants jobs: the slowest one bounds the build, not
    // their sum. With fewer jobs than sources, sources share a unit, so that the standard headers
    // are parsed once per process rather than once per source.
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|jobs| jobs.parse::<usize>().ok())
        .unwrap_or(1);
    let units = translation_units(&sources, jobs, &out_dir);
    let mut objects = Vec::new();
    let mut running: Vec<(PathBuf, Child)> = Vec::new();
    for (index, unit) in units.into_iter().enumerate() {
        let object = out_dir.join(format!("x690_core_{index}.o"));
        let mut command = Command::new(&cxx);
        command
            .args(cxx_prefix)
            // -O1: as fast per invocation as -O2 here, and quicker to compile.
            .args([
                "-std=c++17",
                "-O1",
                "-fPIC",
                "-ffunction-sections",
                "-fdata-sections",
            ])
            .arg("-Ihost")
            .arg("-Isrc")
            .args(&user_flags)
            .arg("-c")
            .arg(&unit)
            .arg("-o")
            .arg(&object);
        running.push((unit, spawn(command, &cxx, "CXX")));
        objects.push(object);
    }
    let mut failed = false;
    for (unit, mut child) in running {
        let status = child
            .wait()
            .unwrap_or_else(|error| stop(&cxx, "CXX", &error));
        if !status.success() {
            eprintln!(
                "x690-literals: {} failed to compile {}",
                show(&cxx),
                unit.display()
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
    let status = spawn(archive, &ar, "AR")
        .wait()
        .unwrap_or_else(|error| stop(&ar, "AR", &error));
    if !status.success() {
        eprintln!(
            "x690-literals: {} failed to archive the C++ objects",
            show(&ar)
        );
        process::exit(1);
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=x690_core");
    if let Some(runtime) = cxx_runtime(&lookup) {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
}

/// `value` split on white space, or the words of `default` when it is unset or blank.
fn words(value: Option<OsString>, default: &str) -> Vec<String> {
    let value = value
        .map(|v| v.to_string_lossy().into_owned())
        .unwrap_or_default();
    let words: Vec<String> = value.split_whitespace().map(str::to_owned).collect();
    if words.is_empty() {
        default.split_whitespace().map(str::to_owned).collect()
    } else {
        words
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
            format!("{name}_{}", self.target.replace('-', "_")),
            format!("{}_{name}", self.kind),
            name.to_owned(),
        ];
        for name in &names {
            println!("cargo:rerun-if-env-changed={name}");
        }
        names.iter().find_map(env::var_os)
    }
}

/// The files to compile: each source itself when there are jobs enough, otherwise `jobs`
/// generated units that include the sources, balanced by size.
fn translation_units(sources: &[PathBuf], jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    if jobs >= sources.len() {
        return sources.to_vec();
    }
    let mut by_size: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|source| (fs::metadata(source).map_or(0, |m| m.len()), source))
        .collect();
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut units: Vec<(u64, String)> = vec![(0, String::new()); jobs.max(1)];
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    for (size, source) in by_size {
        let lightest = units
            .iter_mut()
            .min_by_key(|unit| unit.0)
            .expect("one unit at least");
        lightest.0 += size;
        let path = root.join(source).to_string_lossy().replace('\\', "/");
        lightest.1.push_str(&format!("#include \"{path}\"\n"));
    }
    units
        .into_iter()
        .enumerate()
        .map(|(index, (_, text))| {
            let unit = out_dir.join(format!("x690_core_{index}.cpp"));
            // Rewritten only on change, so the compiler's inputs keep their times.
            if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
                fs::write(&unit, text).unwrap_or_else(|error| {
                    eprintln!("x690-literals: cannot write {}: {error}", unit.display());
                    process::exit(1);
                });
            }
            unit
        })
        .collect()
}

/// The C++ runtime to link: `CXXSTDLIB` when set (empty for none), else the platform's.
fn cxx_runtime(lookup: &Lookup) -> Option<String> {
    if let Some(runtime) = lookup.var("CXXSTDLIB") {
        let runtime = runtime.to_string_lossy().into_owned();
        return (!runtime.is_empty()).then_some(runtime);
    }
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let runtime = match os.as_str() {
        "macos" | "ios" | "tvos" | "watchos" | "visionos" | "freebsd" | "openbsd" | "netbsd"
        | "dragonfly" => "c++",
        _ => "stdc++",
    };
    Some(runtime.to_owned())
}

/// The C++ sources and headers of the core, sorted so the build is the same on every machine.
fn cpp_files() -> (Vec<PathBuf>, Vec<PathBuf>) {
    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for dir in SOURCE_DIRS {
        let entries = fs::read_dir(dir).unwrap_or_else(|error| {
            eprintln!("x690-literals: cannot read {dir}/: {error}");
            process::exit(1);
        });
        for entry in entries {
            let path = entry.expect("a readable directory entry").path();
            match path.extension().and_then(|e| e.to_str()) {
                Some("cpp") => sources.push(path),
                Some("hpp" | "h" | "inc") => headers.push(path),
                _ => {}
            }
        }
    }
    sources.sort();
    headers.sort();
    (sources, headers)
}

fn spawn(mut command: Command, tool: &OsString, var: &str) -> Child {
    command
        .spawn()
        .unwrap_or_else(|error| stop(tool, var, &error))
}

fn stop(tool: &OsString, var: &str, error: &std::io::Error) -> ! {
    eprintln!(
        "x690-literals: cannot run `{}` ({error}); set {var} to a working {}",
        show(tool),
        if var == "AR" {
            "archiver"
        } else {
            "C++17 compiler"
        }
    );
    process::exit(1);
}

fn show(tool: &OsString) -> String {
    tool.to_string_lossy().into_owned()
}
