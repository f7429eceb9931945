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
//!
//! Every user of the crate compiles this file before running it, so it keeps to plain loops over
//! a few concrete types: each closure, iterator chain or new element type handed to the standard
//! library is more code for rustc to generate. For the same reason the commands, children and
//! files it makes are never dropped (`ManuallyDrop`): it exits soon after, and their destructors
//! bring the environment's map and the standard error writer of the descriptors' checks along.
//! Paths and arguments go to the standard library's generic functions as `&str`, `&Path` or
//! `&OsStr`, not `String`, `&String` or `&PathBuf`: each other type is one more copy of them.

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
#[path = "build_script/visual_studio.rs"]
mod visual_studio;

use std::cmp::Ordering;
use std::env;
use std::fs::{self, File};
use std::io::{self, Read};
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, ExitStatus, Stdio};
use std::thread;
use std::time::Duration;

const SOURCE_DIRS: &[&str] = &["src", "host"];

/// How much of a failed tool's output is shown; the rest stays in its log.
const SHOWN_LINES: usize = 10;

fn main() {
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
    let mut lookup = Lookup {
        target: cargo_var("TARGET"),
        host: cargo_var("HOST"),
        directives: String::new(),
    };
    let cxx = lookup.first("CXX");
    let cxxflags = lookup.forms("CXXFLAGS");
    let target = lookup.target.clone();
    let visual_studio = || {
        for var in visual_studio::PROMPT_VARS {
            directive(&mut lookup.directives, "rerun-if-env-changed=", var);
        }
        let arch = env_text("CARGO_CFG_TARGET_ARCH");
        visual_studio::find(&visual_studio::ThisMachine, &target, &arch)
    };
    let compiler = match toolchain::compiler(cxx, cxxflags, &target, visual_studio) {
        Ok(compiler) => compiler,
        Err(line) => fail(&line),
    };
    let family = compiler.family;
    let (ar_var, ar) = match (lookup.first("AR"), &compiler.archiver) {
        (Some((var, ar)), _) if !ar.is_empty() => (var, ar),
        (_, Some(archiver)) => ("AR".to_owned(), archiver.clone()),
        _ => ("AR".to_owned(), family.archiver.to_owned()),
    };
    let static_crt = vars::has(&env_text("CARGO_CFG_TARGET_FEATURE"), "crt-static");
    let cxxstdlib = lookup.first("CXXSTDLIB");
    let runtime = toolchain::runtime(cxxstdlib, &compiler, &lookup.target);

    let mut directives = String::new();
    let sources = watched_sources(&mut directives);

    // The sources are grouped into at most NUM_JOBS units, cargo's -j, so that a machine with
    // few jobs parses the standard headers once per unit rather than once per source.
    let jobs = archive::decimal(env_text("NUM_JOBS").as_bytes());
    // `Ord::max` and `min` are more code to compile; so are `0..=n` and `push(char)` below.
    let jobs = if jobs > 1 { jobs } else { 1 };
    let units = translation_units(sources, jobs, &out_dir);
    let objects = compile(&compiler, static_crt, &units, jobs, &out_dir);
    check_objects(&compiler, &objects, &lookup.target);
    archive(&compiler, &ar_var, &ar, &objects, &out_dir);

    directives.push_str(&lookup.directives);
    let search = out_dir.to_string_lossy();
    directive(&mut directives, "rustc-link-search=native=", &search);
    directive(&mut directives, "rustc-link-lib=static=", "x690_core");
    if !runtime.is_empty() {
        directive(&mut directives, "rustc-link-lib=", &runtime);
    }
    if link::strips_debug(
        &lookup.target,
        &env_text("DEBUG"),
        env::var_os("RUSTC_LINKER").is_some(),
    ) {
        directive(&mut directives, "rustc-link-arg=", link::ARGS);
    }
    print!("{directives}");
}

/// A variable's value, empty where it is unset, lossily where it is not UTF-8.
fn env_text(name: &str) -> String {
    match env::var_os(name) {
        Some(value) => value.to_string_lossy().into_owned(),
        None => String::new(),
    }
}

/// The C++ sources, with a `rerun-if-changed` line for each of them and then for each header.
/// Each step of `main` is a function of its own: every value held across a call that may panic
/// is more code for rustc to generate, to drop it on the way out.
fn watched_sources(directives: &mut String) -> Vec<PathBuf> {
    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for dir in SOURCE_DIRS {
        list_cpp_files(dir, &mut sources, &mut headers);
    }
    for file in &sources {
        directive(directives, "rerun-if-changed=", &file.to_string_lossy());
    }
    for file in &headers {
        directive(directives, "rerun-if-changed=", &file.to_string_lossy());
    }
    directives.push_str("cargo:rerun-if-changed=build.rs\n");
    sources
}

/// Archives the objects into the library, and stops unless it holds the entry points as machine
/// code (or cannot be read for them). `ar` is the archiver, from the variable `ar_var`.
fn archive(
    compiler: &toolchain::Compiler,
    ar_var: &str,
    ar: &str,
    objects: &[PathBuf],
    out_dir: &Path,
) {
    let library = out_dir.join(compiler.family.library);
    let _ = fs::remove_file(&library);
    let mut archive = toolchain::archive_command(compiler, ar, &library, objects);
    // Apple's archivers leave dates out under ZERO_AR_DATE; others take no notice of it.
    archive.env("ZERO_AR_DATE", "1");
    let log = out_dir.join("ar.log");
    let status = run_logged(&mut archive, &log, ar, ar_var, false);
    if !status.success() {
        let status = status_text(status);
        fail_with_log(&messages::archive_failed(ar, ar_var, &status), &log);
    }
    let contents = match fs::read(&library) {
        Ok(contents) => contents,
        Err(error) => fail(&file_error("read", &library, &error)),
    };
    if let Some(false) = archive::defines_functions(&contents, &entry_points::ENTRY_POINTS) {
        fail(&messages::no_machine_code(
            &compiler.var,
            &compiler.flag_vars,
        ));
    }
}

/// Stops unless every object is of the format and machine rustc needs for the proc macro's
/// target (`build_script/object_format.rs`).
fn check_objects(compiler: &toolchain::Compiler, objects: &[PathBuf], target: &str) {
    let cfg = |key: &str| env_text(&format!("CARGO_CFG_TARGET_{key}"));
    let (arch, os, vendor) = (cfg("ARCH"), cfg("OS"), cfg("VENDOR"));
    let (pointer_width, endian) = (cfg("POINTER_WIDTH"), cfg("ENDIAN"));
    let needed = object_format::needed(&object_format::Target {
        arch: &arch,
        os: &os,
        vendor: &vendor,
        pointer_width: &pointer_width,
        endian: &endian,
    });
    let needed = match needed {
        Some(needed) => needed,
        None => return,
    };
    for object in objects {
        let mut head = Vec::new();
        let read = File::open(object).and_then(|file| file.take(64).read_to_end(&mut head));
        if let Err(error) = read {
            fail(&file_error("read", object, &error));
        }
        match object_format::of_object(&head) {
            Some(made) if made != needed => fail(&object_format::wrong_objects(
                &compiler.words.join(" "),
                &compiler.var,
                &made,
                &needed,
                target,
                &compiler.flag_vars,
            )),
            _ => {}
        }
    }
}

/// Adds cargo's `cargo:<key><value>` line.
#[allow(clippy::single_char_add_str)] // `push(char)` is more code to compile.
fn directive(directives: &mut String, key: &str, value: &str) {
    directives.push_str("cargo:");
    directives.push_str(key);
    directives.push_str(value);
    directives.push_str("\n");
}

/// A variable cargo always sets for a build script.
fn cargo_var(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(_) => panic!("cargo sets {name}"),
    }
}

/// Looks variables up in their conventional forms, noting each form for cargo to watch.
struct Lookup {
    target: String,
    host: String,
    directives: String,
}

impl Lookup {
    /// The forms of `var` that are set, with their values, the most specific first.
    fn forms(&mut self, var: &str) -> Vec<(String, String)> {
        let mut set = Vec::new();
        let names = vars::lookup_names(var, &self.target, &self.host);
        for name in &names {
            directive(&mut self.directives, "rerun-if-env-changed=", name);
            if let Some(value) = env::var_os(name.as_str()) {
                set.push((name.clone(), value.to_string_lossy().into_owned()));
            }
        }
        set
    }

    /// The first form of `var` that is set: its name and value.
    fn first(&mut self, var: &str) -> Option<(String, String)> {
        let mut forms = self.forms(var);
        while forms.len() > 1 {
            forms.pop();
        }
        forms.pop()
    }
}

/// Adds the C++ sources and headers in `dir` to the lists, each kept sorted so that the build is
/// the same on every machine, whatever order the directory lists them in.
fn list_cpp_files(dir: &str, sources: &mut Vec<PathBuf>, headers: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(error) => fail(&file_error("read", Path::new(dir), &error)),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(error) => fail(&file_error("read", Path::new(dir), &error)),
        };
        let extension = match path.extension() {
            Some(extension) => extension,
            None => continue,
        };
        // Matched, not compared with `==`: rustc chooses among fewer impls.
        let list = match extension.to_str() {
            Some("cpp") => &mut *sources,
            Some("hpp" | "h" | "inc") => &mut *headers,
            _ => continue,
        };
        // Into place by swaps: `insert` and `sort` are more code to compile.
        list.push(path);
        let mut at = list.len() - 1;
        while at > 0 && list[at - 1].cmp(&list[at]) == Ordering::Greater {
            list.swap(at - 1, at);
            at -= 1;
        }
    }
}

/// The files to compile, the unit of the costliest source first so that it starts first: at most
/// `jobs` units, balanced by what their sources cost (`build_script/units.rs`). A unit of one
/// source is that source; a unit of several is a generated file that includes them.
fn translation_units(sources: Vec<PathBuf>, jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    let mut costs: Vec<u64> = Vec::new();
    for source in &sources {
        costs.push(units::cost(&source.to_string_lossy()));
    }
    let count = if jobs < sources.len() {
        jobs
    } else {
        sources.len()
    };
    let unit_of = units::assign(&costs, count);
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let mut units = Vec::new();
    for unit in 0..count {
        let mut text = String::new();
        let mut held: usize = 0;
        let mut last: usize = 0;
        for source in 0..sources.len() {
            if unit_of[source] != unit as u64 {
                continue;
            }
            held += 1;
            last = source;
            let path = root.join(&sources[source]);
            text.push_str("#include \"");
            text.push_str(&vars::replaced(&path.to_string_lossy(), b"\\", "/"));
            text.push_str("\"\n");
        }
        if held == 1 {
            units.push(sources[last].clone());
            continue;
        }
        let unit = out_dir.join(numbered(unit, ".cpp").as_str());
        // Rewritten only on change, so the compiler's inputs keep their times.
        let unchanged = match fs::read_to_string(unit.as_path()) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !unchanged {
            if let Err(error) = fs::write(&unit, text) {
                fail(&file_error("write", &unit, &error));
            }
        }
        units.push(unit);
    }
    units
}

/// `x690_core_<index><suffix>`, the name of a generated unit or an object.
fn numbered(index: usize, suffix: &str) -> String {
    let mut name = "x690_core_".to_owned();
    name.push_str(&messages::number(index as i64));
    name.push_str(suffix);
    name
}

/// Compiles every unit, as many at once as cargo allows: one compiler on the job this script
/// runs as, and one more for each jobserver token it takes; where it has no jobserver it can
/// read without waiting (see `build_script/jobs.rs`), up to NUM_JOBS compilers. The objects, or
/// a stop at the first unit that failed.
fn compile(
    compiler: &toolchain::Compiler,
    static_crt: bool,
    units: &[PathBuf],
    jobs: usize,
    out_dir: &Path,
) -> Vec<PathBuf> {
    let mut tokens = jobs::Tokens::from_flags(&env_text("CARGO_MAKEFLAGS"));
    // Never dropped, as the commands (`toolchain::Tool`): each has ended when it leaves the list.
    let mut running: Vec<(usize, ManuallyDrop<Child>)> = Vec::new();
    let mut objects = Vec::new();
    for index in 0..units.len() {
        let name = numbered(index, compiler.family.object_suffix);
        objects.push(out_dir.join(name.as_str()));
    }
    // The first unit that failed, and its line.
    let mut failure: Option<(usize, String)> = None;
    let mut next: usize = 0;
    loop {
        let mut at: usize = 0;
        while at < running.len() {
            let unit = running[at].0;
            let ended = match running[at].1.try_wait() {
                Ok(Some(status)) if status.success() => None,
                Ok(Some(status)) => Some(messages::compile_failed(
                    &compiler.words[0],
                    &compiler.var,
                    &units[unit].to_string_lossy(),
                    &status_text(status),
                    &compiler.flag_vars,
                )),
                Ok(None) => {
                    at += 1;
                    continue;
                }
                Err(error) => Some(cannot_run(&compiler.words[0], &compiler.var, &error)),
            };
            running.swap_remove(at);
            if let Some(line) = ended {
                let first = match &failure {
                    Some((first, _)) => unit < *first,
                    None => true,
                };
                if first {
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
                Ok(child) => running.push((next, ManuallyDrop::new(child))),
                Err(error) => {
                    let line = cannot_run(&compiler.words[0], &compiler.var, &error);
                    failure = Some((next, line));
                }
            }
            next += 1;
            continue;
        }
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

/// Starts `command` with its output going to `log`, which a failure's report shows.
fn spawn_logged(command: &mut Command, log: &Path) -> io::Result<Child> {
    // Both ends go to the command, which is never dropped, and neither is dropped here.
    let output = match File::create(log) {
        Ok(output) => ManuallyDrop::new(output),
        Err(error) => fail(&file_error("write", log, &error)),
    };
    let errors = ManuallyDrop::new(output.try_clone()?);
    command.stdin(Stdio::null());
    command.stdout(ManuallyDrop::into_inner(output));
    command.stderr(ManuallyDrop::into_inner(errors));
    command.spawn()
}

/// Runs `command` to its end with its output going to `log`.
fn run_logged(
    command: &mut Command,
    log: &Path,
    tool: &str,
    var: &str,
    is_compiler: bool,
) -> ExitStatus {
    let waited = match spawn_logged(command, log) {
        Ok(child) => ManuallyDrop::new(child).wait(),
        Err(error) => Err(error),
    };
    match waited {
        Ok(status) => status,
        Err(error) => {
            let line = messages::cannot_run(tool, &error.to_string(), var, is_compiler);
            fail(&line)
        }
    }
}

fn cannot_run(tool: &str, var: &str, error: &io::Error) -> String {
    messages::cannot_run(tool, &error.to_string(), var, true)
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

/// Stops with `line`, then the first lines a tool wrote to `log`, printed by one `eprintln!`:
/// each is more code to compile.
#[allow(clippy::single_char_add_str)] // `push(char)` is more code to compile.
fn fail_with_log(line: &str, log: &Path) -> ! {
    let mut text = line.to_owned();
    let output = fs::read_to_string(log).unwrap_or_default();
    let bytes = output.as_bytes();
    let mut count: usize = 0;
    let mut start: usize = 0;
    for at in 0..bytes.len() + 1 {
        if at < bytes.len() && bytes[at] != b'\n' || at == start && at == bytes.len() {
            continue;
        }
        // Split by hand as `lines` would, a "\r" before the "\n" dropped: its searcher is more
        // code for every user to compile.
        if count < SHOWN_LINES {
            let cr = at > start && bytes[at - 1] == b'\r';
            text.push_str("\n");
            text.push_str(&output[start..at - usize::from(cr)]);
        }
        count += 1;
        start = at + 1;
    }
    if count > SHOWN_LINES {
        text.push_str("\n");
        text.push_str(&messages::more_lines(
            count - SHOWN_LINES,
            &log.to_string_lossy(),
        ));
    }
    fail(&text)
}

fn fail(line: &str) -> ! {
    eprintln!("{line}");
    process::exit(1);
}
