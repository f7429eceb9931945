//! Compiles the C++ expanders into a static library with the system's C++ compiler, or stops with
//! one line that says what to change.
//!
//! The toolchain comes from `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`, each looked up in the forms
//! the ecosystem's C and C++ build helpers use (`build_script/vars.rs` gives the order):
//! `CXX` may put a wrapper before the compiler (`ccache g++`) and flags after it; `CXXFLAGS` is
//! joined from every form that is set, the target-specific last; an empty `CXXSTDLIB` links no
//! C++ runtime. The compiler's family (GCC-style or MSVC-style, `build_script/family.rs`) decides
//! the commands: after the user's flags come those a library loaded into rustc cannot do
//! without; a flag that nothing can undo stops the build before it compiles, and the archive is
//! read to make sure that it holds the entry points as machine code.
//!
//! Cargo's directives are printed once the library is built, not before: a build script that
//! failed runs again anyway, and the reason it stopped is then the first thing its output shows.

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
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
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
    let (ar_var, ar) = match (lookup.first("AR"), &compiler.archiver) {
        (Some((var, ar)), _) if !ar.is_empty() => (var, ar),
        (_, Some(archiver)) => ("AR".to_string(), archiver.clone()),
        _ => ("AR".to_string(), compiler.family.archiver.to_string()),
    };
    let runtime = toolchain::runtime(lookup.first("CXXSTDLIB"), &compiler, &lookup.target);
    let features = env_text("CARGO_CFG_TARGET_FEATURE");
    let static_crt = vars::listed(&features, ',', "crt-static");

    let (sources, headers) = cpp_files();
    // The sources are grouped into at most NUM_JOBS units, cargo's -j, so that a machine with
    // few jobs parses the standard headers once per unit rather than once per source.
    let jobs = env_text("NUM_JOBS").parse().unwrap_or(1).max(1);
    let units = translation_units(&sources, jobs, &out_dir);
    let objects = compile(&compiler, static_crt, &units, jobs, &out_dir);
    check_objects(&compiler, &objects, &lookup.target);
    archive(&compiler, &ar_var, &ar, &objects, &out_dir);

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

/// Adds the files under `dir`, in its subfolders too, to `files`, in order.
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

/// The files to compile, the unit of the costliest source first so that it starts first: at most
/// `jobs` units, balanced by what their sources cost (`build_script/units.rs`). A unit of one
/// source is that source; a unit of several is a generated file that includes them.
fn translation_units(sources: &[PathBuf], jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    let mut costs = Vec::new();
    for source in sources {
        costs.push(units::cost(&slashed(source)));
    }
    let count = jobs.min(sources.len());
    let unit_of = units::assign(&costs, count);
    let mut files = Vec::new();
    for unit in 0..count {
        let mut held = 0;
        let mut last = 0;
        let mut text = String::new();
        for (source, path) in sources.iter().enumerate() {
            if unit_of[source] == unit {
                held += 1;
                last = source;
                text += &format!("#include \"{}\"\n", slashed(path));
            }
        }
        if held == 1 {
            files.push(sources[last].clone());
            continue;
        }
        let file = out_dir.join(format!("x690_core_{unit}.cpp"));
        // Rewritten only on change, so the compiler's inputs keep their times.
        if fs::read_to_string(&file).ok() != Some(text.clone()) {
            if let Err(error) = fs::write(&file, text) {
                fail(&file_error("write", &file, &error));
            }
        }
        files.push(file);
    }
    files
}

/// `path`, from the crate root, with `/` between its parts on every system: as a generated unit
/// names a source, found through the compiler's `-I.` (`/I.`). Relative, it holds no user's
/// name, which `cl.exe` would read in the ANSI code page, and no build directory.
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

/// Compiles every unit, as many at once as cargo allows: one compiler on the job this script
/// runs as, and one more for each jobserver token it takes; where it has no jobserver it can
/// read without waiting (see `build_script/jobs.rs`), up to NUM_JOBS compilers. The objects, or
/// a stop at the first unit that failed.
fn compile(
    compiler: &Compiler,
    static_crt: bool,
    units: &[PathBuf],
    jobs: usize,
    out_dir: &Path,
) -> Vec<PathBuf> {
    let suffix = compiler.family.object_suffix;
    let mut objects = Vec::new();
    for unit in 0..units.len() {
        objects.push(out_dir.join(format!("x690_core_{unit}{suffix}")));
    }
    let mut tokens = jobs::Tokens::from_flags(&env_text("CARGO_MAKEFLAGS"));
    let mut running: Vec<(usize, Child)> = Vec::new();
    // The first unit that failed, and its line.
    let mut failure: Option<(usize, String)> = None;
    let mut next = 0;
    loop {
        let mut index = 0;
        while index < running.len() {
            let unit = running[index].0;
            let line = match running[index].1.try_wait() {
                Ok(None) => {
                    index += 1;
                    continue;
                }
                Ok(Some(status)) if status.success() => None,
                Ok(Some(status)) => Some(messages::compile_failed(
                    &compiler.words[0],
                    &compiler.var,
                    &units[unit].to_string_lossy(),
                    &status_text(status),
                    &compiler.flag_vars,
                )),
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
        let pending = if failure.is_none() {
            units.len() - next
        } else {
            0
        };
        let may_start = pending > 0
            && if tokens.is_open() {
                running.len() < 1 + tokens.held() || tokens.take()
            } else {
                running.len() < jobs
            };
        if may_start {
            let mut command =
                toolchain::compile_command(compiler, static_crt, &units[next], &objects[next]);
            match spawn_logged(&mut command, &objects[next].with_extension("log")) {
                Ok(child) => running.push((next, child)),
                Err(error) => failure = Some((next, cannot_run_compiler(compiler, &error))),
            }
            next += 1;
            continue;
        }
        // A token is given back as soon as no unit is left for it.
        while tokens.held() > (running.len() + pending).saturating_sub(1) {
            tokens.give_back();
        }
        if running.is_empty() && pending == 0 {
            break;
        }
        thread::sleep(Duration::from_millis(1));
    }
    if let Some((unit, line)) = failure {
        fail_with_log(&line, &objects[unit].with_extension("log"));
    }
    objects
}

/// Stops unless every object is of the format and machine that rustc needs for the proc macro's
/// target (`build_script/object_format.rs`).
fn check_objects(compiler: &Compiler, objects: &[PathBuf], target: &str) {
    let arch = env_text("CARGO_CFG_TARGET_ARCH");
    let os = env_text("CARGO_CFG_TARGET_OS");
    let vendor = env_text("CARGO_CFG_TARGET_VENDOR");
    let pointer_width = env_text("CARGO_CFG_TARGET_POINTER_WIDTH");
    let endian = env_text("CARGO_CFG_TARGET_ENDIAN");
    let target_cfg = object_format::Target {
        arch: &arch,
        os: &os,
        vendor: &vendor,
        pointer_width: &pointer_width,
        endian: &endian,
    };
    let needed = match object_format::needed(&target_cfg) {
        Some(needed) => needed,
        None => return,
    };
    for object in objects {
        let contents = match fs::read(object) {
            Ok(contents) => contents,
            Err(error) => fail(&file_error("read", object, &error)),
        };
        match object_format::of_object(&contents) {
            Some(made) if made != needed => {
                let (made, needed) = object_format::described(&made, &needed);
                let command = compiler.words.join(" ");
                let line = messages::wrong_objects(
                    &command,
                    &compiler.var,
                    &made,
                    &needed,
                    target,
                    &compiler.flag_vars,
                );
                fail(&line)
            }
            _ => {}
        }
    }
}

/// Archives the objects into the library, and stops unless it holds the entry points as machine
/// code (or cannot be read for them). `ar` is the archiver, from the variable `ar_var`.
fn archive(compiler: &Compiler, ar_var: &str, ar: &str, objects: &[PathBuf], out_dir: &Path) {
    let library = out_dir.join(compiler.family.library);
    let _ = fs::remove_file(&library);
    let mut command = toolchain::archive_command(compiler, ar, &library, objects);
    // Apple's archivers leave dates out under ZERO_AR_DATE; others take no notice of it.
    command.env("ZERO_AR_DATE", "1");
    let log = out_dir.join("ar.log");
    let status = spawn_logged(&mut command, &log).and_then(|mut child| child.wait());
    match status {
        Ok(status) if status.success() => {}
        Ok(status) => {
            let line = messages::archive_failed(ar, ar_var, &status_text(status));
            fail_with_log(&line, &log)
        }
        Err(error) => fail(&messages::cannot_run(ar, &error.to_string(), ar_var, false)),
    }
    let contents = match fs::read(&library) {
        Ok(contents) => contents,
        Err(error) => fail(&file_error("read", &library, &error)),
    };
    if archive::defines_functions(&contents, &entry_points::ENTRY_POINTS) == Some(false) {
        fail(&messages::no_machine_code(
            &compiler.var,
            &compiler.flag_vars,
        ));
    }
}

/// Starts `command` with its output going to `log`, which a failure's report shows.
fn spawn_logged(command: &mut Command, log: &Path) -> io::Result<Child> {
    let output = match File::create(log) {
        Ok(output) => output,
        Err(error) => fail(&file_error("write", log, &error)),
    };
    command
        .stdin(Stdio::null())
        .stdout(output.try_clone()?)
        .stderr(output)
        .spawn()
}

fn cannot_run_compiler(compiler: &Compiler, error: &io::Error) -> String {
    messages::cannot_run(&compiler.words[0], &error.to_string(), &compiler.var, true)
}

fn status_text(status: ExitStatus) -> String {
    #[cfg(unix)]
    let signal = std::os::unix::process::ExitStatusExt::signal(&status);
    #[cfg(not(unix))]
    let signal = None;
    messages::status_text(status.code(), signal)
}

fn file_error(what: &str, path: &Path, error: &io::Error) -> String {
    messages::file_error(what, &path.to_string_lossy(), &error.to_string())
}

/// Stops with `line`, then the first lines a tool wrote to `log`.
fn fail_with_log(line: &str, log: &Path) -> ! {
    let output = fs::read_to_string(log).unwrap_or_default();
    let mut text = line.to_string();
    let mut count = 0;
    for shown in output.lines() {
        if count < SHOWN_LINES {
            text += "\n";
            text += shown;
        }
        count += 1;
    }
    if count > SHOWN_LINES {
        text += "\n";
        text += &messages::more_lines(count - SHOWN_LINES, &log.to_string_lossy());
    }
    fail(&text)
}

fn fail(line: &str) -> ! {
    eprintln!("{line}");
    process::exit(1);
}
