//! Compiles the C++ expanders into a static library with the system's C++ compiler, or stops with
//! one line that says what to change.
//!
//! The toolchain comes from `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`, each looked up in the forms
//! the ecosystem's C and C++ build helpers use (`build_script/vars.rs` gives the order):
//! `CXX` may put a wrapper before the compiler (`ccache g++`) and flags after it, `AR` arguments
//! after the archiver; `CXXFLAGS` is joined from every form that is set, the target-specific
//! last; an empty `CXXSTDLIB` links no C++ runtime. The compiler's family (GCC-style or
//! MSVC-style, `build_script/family.rs`) decides the commands: after the user's flags come those
//! a library loaded into rustc cannot do without; a flag that nothing can undo stops the build
//! before it compiles, and the archive is read to make sure that its objects are for the machine
//! rustc runs on and hold the entry points as machine code.
//!
//! Cargo's directives, and the line that says how many units the sources were compiled in and
//! why, are printed once the library is built, not before: a build script that failed runs again
//! anyway, and the reason it stopped is then the first thing its output shows.

#[path = "build_script/archive.rs"]
mod archive;
#[path = "build_script/entry_points.rs"]
mod entry_points;
#[path = "build_script/family.rs"]
mod family;
#[path = "build_script/jobs.rs"]
mod jobs;
#[path = "build_script/link.rs"]
mod link;
#[path = "build_script/messages.rs"]
mod messages;
#[path = "build_script/object_format.rs"]
mod object_format;
#[path = "build_script/toolchain.rs"]
mod toolchain;
#[path = "build_script/units.rs"]
mod units;
#[path = "build_script/vars.rs"]
mod vars;
// Visual Studio is looked for only where it can be: cargo gives a proc macro's build script an
// MSVC target only on Windows.
#[cfg(windows)]
#[path = "build_script/visual_studio.rs"]
mod visual_studio;

use std::env;
use std::fs::{self, File};
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, ExitStatus, Stdio};
use std::thread;
use std::time::Duration;
use toolchain::Compiler;

/// The folders, from the crate root, that hold the C++ sources and the headers they include.
const SOURCE_DIRS: &[&str] = &["src", "host"];

/// How much of a failed tool's output is shown; the rest stays in its log.
const SHOWN_LINES: usize = 10;

fn main() {
    let out_dir = cargo_path("OUT_DIR");
    let mut lookup = Lookup {
        target: cargo_var("TARGET"),
        host: cargo_var("HOST"),
        watched: Vec::new(),
    };
    let cxx = lookup.first("CXX");
    let cxxflags = lookup.forms("CXXFLAGS");
    let target_arch = env_text("CARGO_CFG_TARGET_ARCH");
    let visual_studio = || find_visual_studio(&lookup.target, &target_arch, &mut lookup.watched);
    let compiler = match toolchain::compiler(cxx, cxxflags, &lookup.target, visual_studio) {
        Ok(compiler) => compiler,
        Err(line) => fail(&line),
    };
    let (ar_var, ar) = toolchain::archiver(lookup.first("AR"), &compiler);
    let runtime = toolchain::runtime(lookup.first("CXXSTDLIB"), &compiler, &lookup.target);
    let features = env_text("CARGO_CFG_TARGET_FEATURE");
    let static_crt = vars::listed(&features, ',', "crt-static");

    let (sources, headers) = cpp_files();
    let sizes = source_sizes(&sources);
    let num_jobs = env_text("NUM_JOBS").parse().unwrap_or(1);
    let mut tokens = jobs::Tokens::from_flags(&env_text("CARGO_MAKEFLAGS"));
    let (jobs, why) = jobs::share(&mut tokens, num_jobs, sources.len());
    let units = match translation_units(&sources, &sizes, jobs, &out_dir) {
        Ok(units) => units,
        Err(line) => {
            tokens.give_back_all();
            fail(&line)
        }
    };
    let root = cargo_path("CARGO_MANIFEST_DIR");
    let objects = compile(&compiler, static_crt, &units, &mut tokens, &root, &out_dir);
    let library = archive(&compiler, &ar_var, &ar, &objects, &root, &out_dir);
    check_library(&compiler, &library, &lookup.target, &target_arch);

    // Not a directive: cargo shows it with -vv.
    println!("{}", units_line(units.len(), sources.len(), &why));
    for file in sources.iter().chain(&headers) {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    println!("cargo:rerun-if-changed=build.rs");
    for var in &lookup.watched {
        println!("cargo:rerun-if-env-changed={var}");
    }
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=x690_core");
    if !runtime.is_empty() {
        println!("cargo:rustc-link-lib={runtime}");
    }
    let own_linker = env::var_os("RUSTC_LINKER").is_some();
    if link::strips_debug(&lookup.target, &env_text("DEBUG"), own_linker) {
        println!("cargo:rustc-link-arg={}", link::ARGS);
    }
}

/// Visual Studio's tools for `target`, with the variables that change what is found added to
/// `watched`.
#[cfg(windows)]
fn find_visual_studio(
    target: &str,
    target_arch: &str,
    watched: &mut Vec<String>,
) -> Result<toolchain::Tools, String> {
    watched.extend(visual_studio::PROMPT_VARS.iter().map(|var| var.to_string()));
    visual_studio::find(&visual_studio::ThisMachine, target, target_arch)
}

/// Elsewhere the script runs for an MSVC target only by hand or under a test, and no Visual
/// Studio can be there: the stop that says none was found.
#[cfg(not(windows))]
fn find_visual_studio(
    target: &str,
    target_arch: &str,
    _watched: &mut Vec<String>,
) -> Result<toolchain::Tools, String> {
    let arch = toolchain::visual_studio_arch(target_arch).unwrap_or(target_arch);
    Err(messages::no_visual_studio(target, arch))
}

/// Looks variables up in their conventional forms, noting each form for cargo to watch.
struct Lookup {
    target: String,
    host: String,
    watched: Vec<String>,
}

impl Lookup {
    /// The forms of `var` that are set, with their values, the most specific first.
    fn forms(&mut self, var: &str) -> Vec<(String, String)> {
        let mut set = Vec::new();
        for name in vars::lookup_names(var, &self.target, &self.host) {
            if let Some(value) = env::var_os(&name) {
                set.push((name.clone(), value.to_string_lossy().into_owned()));
            }
            self.watched.push(name);
        }
        set
    }

    /// The first form of `var` that is set: its name and value.
    fn first(&mut self, var: &str) -> Option<(String, String)> {
        self.forms(var).into_iter().next()
    }
}

/// A variable's value, empty where it is unset or not UTF-8.
fn env_text(name: &str) -> String {
    env::var(name).unwrap_or_default()
}

/// A variable cargo always sets for a build script.
fn cargo_var(name: &str) -> String {
    env::var(name).unwrap_or_else(|_| panic!("cargo sets {name}"))
}

/// A path cargo always sets for a build script, which need not be UTF-8.
fn cargo_path(name: &str) -> PathBuf {
    match env::var_os(name) {
        Some(path) => PathBuf::from(path),
        None => panic!("cargo sets {name}"),
    }
}

/// The C++ sources and the headers under `SOURCE_DIRS`, each list in order, so that the build is
/// the same on every machine, whatever order the folders list them in.
fn cpp_files() -> (Vec<PathBuf>, Vec<PathBuf>) {
    let mut files = Vec::new();
    for dir in SOURCE_DIRS {
        list_files(Path::new(dir), &mut files);
    }
    let (mut sources, mut headers) = (Vec::new(), Vec::new());
    for file in files {
        match file.extension().and_then(|extension| extension.to_str()) {
            Some("cpp") => sources.push(file),
            Some("hpp" | "h" | "inc") => headers.push(file),
            _ => {}
        }
    }
    (sources, headers)
}

/// Adds the files under `dir`, in its subfolders too, to `files`, each where it keeps `files` in
/// order; a folder that cannot be read stops the build.
fn list_files(dir: &Path, files: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(error) => fail(&file_error("read", dir, &error)),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(error) => fail(&file_error("read", dir, &error)),
        };
        if path.is_dir() {
            list_files(&path, files);
        } else {
            let at = files.binary_search(&path).unwrap_or_else(|at| at);
            files.insert(at, path);
        }
    }
}

/// The sizes of `sources`, which the units are balanced by; a source that cannot be read stops
/// the build.
fn source_sizes(sources: &[PathBuf]) -> Vec<usize> {
    let mut sizes = Vec::new();
    for source in sources {
        match fs::metadata(source) {
            Ok(metadata) => sizes.push(metadata.len() as usize),
            Err(error) => fail(&file_error("read", source, &error)),
        }
    }
    sizes
}

/// Writes the units to compile into `OUT_DIR`, `x690_core_<n>.cpp`, each including its sources:
/// one for each of `jobs`, balanced by the sources' `sizes` (`build_script/units.rs`), as many as
/// there are sources at most; with one job, the whole core. Each is compiled in `OUT_DIR` and
/// named from there, so that neither the objects nor the archive hold the build directory's
/// path. Returns what a stop calls each unit: its path, or for a unit of one source, that source;
/// or the line to stop with.
fn translation_units(
    sources: &[PathBuf],
    sizes: &[usize],
    jobs: usize,
    out_dir: &Path,
) -> Result<Vec<String>, String> {
    let count = jobs.min(sources.len());
    let unit_of = units::assign(sizes, count);
    let mut units = Vec::new();
    for unit in 0..count {
        let path = out_dir.join(unit_source(unit));
        let mut included = 0;
        let mut shown = String::new();
        let mut text = String::new();
        for (index, source) in sources.iter().enumerate() {
            if unit_of[index] == unit {
                included += 1;
                shown = slashed(source);
                text += &format!("#include \"{shown}\"\n");
            }
        }
        // Rewritten only on change, so the compiler's inputs keep their times.
        let unchanged = match fs::read_to_string(&path) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !unchanged {
            if let Err(error) = fs::write(&path, text) {
                return Err(file_error("write", &path, &error));
            }
        }
        if included > 1 {
            shown = path.to_string_lossy().into_owned();
        }
        units.push(shown);
    }
    Ok(units)
}

/// The file name of unit `unit`, without its extension: its source, object and log take it.
fn unit_name(unit: usize) -> String {
    format!("x690_core_{unit}")
}

/// The file name of unit `unit`'s source, in `OUT_DIR`.
fn unit_source(unit: usize) -> PathBuf {
    PathBuf::from(format!("{}.cpp", unit_name(unit)))
}

/// `path`, from the crate root, with `/` between its parts on every system: as a unit names a
/// source, found through the compiler's `-I` (`/I`) of the crate root. Relative, it holds no
/// user's name, which `cl.exe` would read in the ANSI code page, and no build directory.
fn slashed(path: &Path) -> String {
    let mut text = String::new();
    for part in path {
        if !text.is_empty() {
            text += "/";
        }
        text += &part.to_string_lossy();
    }
    text
}

/// What the build script's output says of its units: how many, and why.
fn units_line(units: usize, sources: usize, why: &str) -> String {
    let plural = if units == 1 { "" } else { "s" };
    format!("x690-literals: {units} C++ unit{plural} of {sources} sources: {why}")
}

/// Compiles every unit at once, one for each job the build script has (`build_script/jobs.rs`),
/// giving a token back to the jobserver as each unit ends while others still run. Returns the
/// objects' file names in `OUT_DIR`, one for each unit in order; where a unit failed, stops with
/// the line of the first that did, by number, and its log.
fn compile(
    compiler: &Compiler,
    static_crt: bool,
    units: &[String],
    tokens: &mut jobs::Tokens,
    root: &Path,
    out_dir: &Path,
) -> Vec<PathBuf> {
    let suffix = compiler.family.object_suffix;
    let mut sources = Vec::new();
    let mut objects = Vec::new();
    for unit in 0..units.len() {
        sources.push(unit_source(unit));
        objects.push(PathBuf::from(format!("{}{suffix}", unit_name(unit))));
    }
    let mut running: Vec<(usize, Child)> = Vec::new();
    // The first unit that failed, and its line.
    let mut failure: Option<(usize, String)> = None;
    for unit in 0..units.len() {
        let (source, object) = (&sources[unit], &objects[unit]);
        // An object of an earlier build must not pass for one this compiler did not write.
        let _ = fs::remove_file(out_dir.join(object));
        let mut command = toolchain::compile_command(compiler, static_crt, root, source, object);
        command.current_dir(out_dir);
        let log = out_dir.join(object.with_extension("log"));
        let started = match File::create(&log) {
            Ok(log_file) => spawn_logged(&mut command, log_file)
                .map_err(|error| cannot_run_compiler(compiler, &error)),
            Err(error) => Err(file_error("write", &log, &error)),
        };
        match started {
            Ok(child) => running.push((unit, child)),
            Err(line) => {
                failure = Some((unit, line));
                break;
            }
        }
    }
    // The standard library cannot wait for whichever of several children ends first, so each is
    // polled in turn.
    while !running.is_empty() {
        thread::sleep(Duration::from_millis(1));
        let mut index = 0;
        while index < running.len() {
            let unit = running[index].0;
            let line = match running[index].1.try_wait() {
                Ok(None) => {
                    index += 1;
                    continue;
                }
                Ok(Some(status)) => {
                    let object = out_dir.join(&objects[unit]);
                    failed_status(status, &object, "exit status 0 but no object").map(|status| {
                        messages::compile_failed(
                            &compiler.words[0],
                            &compiler.var,
                            &units[unit],
                            &status,
                            &compiler.flag_vars,
                        )
                    })
                }
                Err(error) => Some(cannot_run_compiler(compiler, &error)),
            };
            running.swap_remove(index);
            if let Some(line) = line {
                let is_first = match &failure {
                    Some((first, _)) => unit < *first,
                    None => true,
                };
                if is_first {
                    failure = Some((unit, line));
                }
            }
        }
        // The last unit runs on the script's own job.
        while tokens.held() > running.len().saturating_sub(1) {
            tokens.give_back();
        }
    }
    // Where no unit started, the loop above never ran to give the tokens back.
    tokens.give_back_all();
    if let Some((unit, line)) = failure {
        fail_with_log(&line, &out_dir.join(objects[unit].with_extension("log")));
    }
    objects
}

/// Archives the objects into the library, and returns its path; stops where the archiver cannot
/// be run, fails, or writes no library. `ar` is the archiver and its first arguments, from the
/// variable `ar_var`.
fn archive(
    compiler: &Compiler,
    ar_var: &str,
    ar: &[String],
    objects: &[PathBuf],
    root: &Path,
    out_dir: &Path,
) -> PathBuf {
    let name = Path::new(compiler.family.library);
    let library = out_dir.join(name);
    // An earlier build's library must not pass for one this archiver did not write, and `ar`
    // would keep in it the objects of units this build no longer has.
    let _ = fs::remove_file(&library);
    // Run in OUT_DIR on the objects' names, which `lib.exe` and `llvm-lib` record as given.
    let mut command = toolchain::archive_command(compiler, ar, root, name, objects);
    command.current_dir(out_dir);
    // Apple's archivers leave dates out under ZERO_AR_DATE; others take no notice of it.
    command.env("ZERO_AR_DATE", "1");
    let log = out_dir.join("ar.log");
    let log_file = match File::create(&log) {
        Ok(log_file) => log_file,
        Err(error) => fail(&file_error("write", &log, &error)),
    };
    let status = spawn_logged(&mut command, log_file).and_then(|mut child| child.wait());
    match status {
        Ok(status) => {
            if let Some(status) = failed_status(status, &library, "exit status 0 but no archive") {
                fail_with_log(&messages::archive_failed(&ar[0], ar_var, &status), &log)
            }
        }
        Err(error) => fail(&messages::cannot_run(
            &ar[0],
            &error.to_string(),
            ar_var,
            false,
        )),
    }
    library
}

/// Stops unless the library's objects are of the format and machine that rustc needs for the
/// proc macro's target (`build_script/object_format.rs`), then unless they define the entry
/// points as machine code; objects whose symbols are not read here pass.
fn check_library(compiler: &Compiler, library: &Path, target: &str, arch: &str) {
    let contents = match fs::read(library) {
        Ok(contents) => contents,
        Err(error) => fail(&file_error("read", library, &error)),
    };
    let os = env_text("CARGO_CFG_TARGET_OS");
    let vendor = env_text("CARGO_CFG_TARGET_VENDOR");
    let pointer_width = env_text("CARGO_CFG_TARGET_POINTER_WIDTH");
    let endian = env_text("CARGO_CFG_TARGET_ENDIAN");
    let needed = object_format::needed(&object_format::Target {
        arch,
        os: &os,
        vendor: &vendor,
        pointer_width: &pointer_width,
        endian: &endian,
    });
    let functions = &entry_points::ENTRY_POINTS;
    let found = archive::read_objects(&contents, needed.as_ref(), functions);
    // `read_objects` tells of objects of another kind only where a kind is needed.
    match (found, &needed) {
        (Err(made), Some(needed)) => {
            let (made, needed) = object_format::described(&made, needed);
            let command = compiler.words.join(" ");
            fail(&messages::wrong_objects(
                &command,
                &compiler.var,
                &made,
                &needed,
                target,
                &compiler.flag_vars,
            ))
        }
        (Ok(Some(false)), _) => fail(&messages::no_machine_code(
            functions,
            &compiler.var,
            &compiler.flag_vars,
        )),
        _ => {}
    }
}

/// Starts `command` with its output going to `log`, the file a failure's report shows.
fn spawn_logged(command: &mut Command, log: File) -> io::Result<Child> {
    command
        .stdin(Stdio::null())
        .stdout(log.try_clone()?)
        .stderr(log)
        .spawn()
}

/// The line to stop with where the compiler could not be started or waited for.
fn cannot_run_compiler(compiler: &Compiler, error: &io::Error) -> String {
    messages::cannot_run(&compiler.words[0], &error.to_string(), &compiler.var, true)
}

/// How a tool that was to write `output` failed, for its stop line (`unwritten` where it exited
/// 0 without writing it): `None` where it succeeded.
fn failed_status(status: ExitStatus, output: &Path, unwritten: &str) -> Option<String> {
    if !status.success() {
        Some(status_text(status))
    } else if output.is_file() {
        None
    } else {
        Some(unwritten.to_string())
    }
}

/// How a tool ended, for its stop line: its exit code, or else the signal that ended it.
fn status_text(status: ExitStatus) -> String {
    #[cfg(unix)]
    let signal = std::os::unix::process::ExitStatusExt::signal(&status);
    #[cfg(not(unix))]
    let signal = None;
    messages::status_text(status.code(), signal)
}

/// The line to stop with where `path` could not be read or written (`what`).
fn file_error(what: &str, path: &Path, error: &io::Error) -> String {
    messages::file_error(what, &path.to_string_lossy(), &error.to_string())
}

/// Stops with `line`, then the first lines a tool wrote to `log`.
fn fail_with_log(line: &str, log: &Path) -> ! {
    // A compiler writes in its locale's encoding, which need not be UTF-8.
    let output = fs::read(log).unwrap_or_default();
    let output = String::from_utf8_lossy(&output);
    let mut text = line.to_string();
    let mut count = 0;
    for logged in output.lines() {
        if count < SHOWN_LINES {
            text += "\n";
            text += logged;
        }
        count += 1;
    }
    if count > SHOWN_LINES {
        text += "\n";
        text += &messages::more_lines(count - SHOWN_LINES, &log.to_string_lossy());
    }
    fail(&text)
}

/// Stops the build: `line` on standard error, where cargo shows it, and exit status 1.
fn fail(line: &str) -> ! {
    eprintln!("{line}");
    process::exit(1);
}
