//! The lines the build script stops with: the reason first, in one line, naming the variable that
//! was used, so that a user knows what to change.

/// What every line starts with: the crate whose build stopped.
pub const PREFIX: &str = "x690-literals: ";

/// A tool that could not be started.
pub fn cannot_run(tool: &str, error: &str, var: &str, is_compiler: bool) -> String {
    let what = if is_compiler {
        "C++17 compiler"
    } else {
        "archiver"
    };
    format!("{PREFIX}cannot run `{tool}` ({error}); set {var} to a working {what}")
}

/// A compiler that failed on `unit`; `flag_vars` are the flag variables that were set.
pub fn compile_failed(
    tool: &str,
    var: &str,
    unit: &str,
    status: &str,
    flag_vars: &[String],
) -> String {
    let advice = if flag_vars.is_empty() {
        format!("set {var} to a working C++17 compiler")
    } else {
        format!("check {}", listed_vars(var, flag_vars))
    };
    format!("{PREFIX}`{tool}` ({var}) failed on {unit} with {status}; {advice}")
}

/// How many more lines of a tool's output there are, and where.
pub fn more_lines(count: usize, path: &str) -> String {
    let lines = if count == 1 { "line" } else { "lines" };
    format!("{PREFIX}{count} more {lines} in {path}")
}

/// An archiver that failed.
pub fn archive_failed(tool: &str, var: &str, status: &str) -> String {
    format!(
        "{PREFIX}`{tool}` ({var}) failed to archive the C++ objects with {status}; set {var} to \
         a working archiver"
    )
}

/// An archive whose entry points (`functions`) are not machine code: LTO objects, or no objects
/// at all.
pub fn no_machine_code(functions: &[&str], cxx_var: &str, flag_vars: &[String]) -> String {
    let check = if flag_vars.is_empty() {
        format!("{cxx_var} and CXXFLAGS")
    } else {
        listed_vars(cxx_var, flag_vars)
    };
    let functions = listed(functions);
    format!(
        "{PREFIX}the archive has no machine code for {functions} (LTO objects?), so rustc could \
         not load the macros; check {check}"
    )
}

/// A flag that the flags after it cannot undo.
pub fn cannot_be_undone(flag: &str, var: &str) -> String {
    format!(
        "{PREFIX}`{flag}` ({var}) makes code that calls a run-time library rustc does not load, \
         and cannot be undone; remove it from {var}"
    )
}

/// An MSVC target with no compiler named, where no Visual Studio has the C++ tools for `arch`.
pub fn no_visual_studio(target: &str, arch: &str) -> String {
    format!(
        "{PREFIX}no C++ compiler for {target}: found no Visual Studio with the C++ tools for \
         {arch}, in a Developer Command Prompt or through the Visual Studio Installer; install \
         Visual Studio or its Build Tools with \"Desktop development with C++\", or set CXX"
    )
}

/// Objects of the kind `made` (`build_script/object_format.rs`) from `command`, the value of
/// `var`, where rustc on `target` needs `needed`; `flag_vars` are the flag variables that were
/// set.
pub fn wrong_objects(
    command: &str,
    var: &str,
    made: &str,
    needed: &str,
    target: &str,
    flag_vars: &[String],
) -> String {
    let mut line = format!(
        "{PREFIX}`{command}` ({var}) made {made} objects, but the macros run inside rustc on \
         {target}, which needs {needed} objects; set {var} to a C++ compiler for {target}"
    );
    if var == "CXX" {
        line += ", or set HOST_CXX to one if CXX is meant for another target";
    }
    if let Some((first, rest)) = flag_vars.split_first() {
        line += ", and check ";
        line += &listed_vars(first, rest);
    }
    line
}

/// A file or folder of the build that could not be read or written.
pub fn file_error(what: &str, path: &str, error: &str) -> String {
    format!("{PREFIX}cannot {what} {path}: {error}")
}

/// How a tool ended, from its exit code or else the signal that ended it.
pub fn status_text(code: Option<i32>, signal: Option<i32>) -> String {
    match (code, signal) {
        (Some(code), _) => format!("exit status {code}"),
        (None, Some(signal)) => format!("signal {signal}"),
        (None, None) => "no exit status".to_string(),
    }
}

/// "A", "A and B", "A, B and C".
fn listed(items: &[&str]) -> String {
    let mut text = String::new();
    for (index, item) in items.iter().enumerate() {
        if index > 0 {
            text += if index + 1 == items.len() {
                " and "
            } else {
                ", "
            };
        }
        text += item;
    }
    text
}

/// The names of variables, `first` then `rest`, listed.
fn listed_vars(first: &str, rest: &[String]) -> String {
    let mut names = vec![first];
    for name in rest {
        names.push(name);
    }
    listed(&names)
}
