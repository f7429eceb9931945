//! The lines the build script stops with: the reason first, in one line, naming the variable that
//! was used, so that a user knows what to change.
//!
//! Each line is its parts joined, not `format!`: every use of it is more code to compile for
//! every user of the crate.

/// "x690-literals: " and `parts`, joined.
fn line(parts: &[&str]) -> String {
    let mut text = "x690-literals: ".to_owned();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// A tool that could not be started.
pub fn cannot_run(tool: &str, error: &str, var: &str, is_compiler: bool) -> String {
    let what = if is_compiler {
        "C++17 compiler"
    } else {
        "archiver"
    };
    line(&[
        "cannot run `",
        tool,
        "` (",
        error,
        "); set ",
        var,
        " to a working ",
        what,
    ])
}

/// A compiler that failed on `unit`; `flag_vars` are the flag variables that were set.
pub fn compile_failed(
    tool: &str,
    var: &str,
    unit: &str,
    status: &str,
    flag_vars: &[String],
) -> String {
    let failed = [
        "`",
        tool,
        "` (",
        var,
        ") failed on ",
        unit,
        " with ",
        status,
        "; ",
    ];
    let mut text = line(&failed);
    if flag_vars.is_empty() {
        text.push_str("set ");
        text.push_str(var);
        text.push_str(" to a working C++17 compiler");
    } else {
        text.push_str("check ");
        listed(&mut text, var, flag_vars);
    }
    text
}

/// How many more lines of a tool's output there are, and where.
pub fn more_lines(count: usize, path: &str) -> String {
    line(&[&number(count as i64), " more lines in ", path])
}

/// An archiver that failed.
pub fn archive_failed(tool: &str, var: &str, status: &str) -> String {
    let failed = ") failed to archive the C++ objects with ";
    line(&[
        "`",
        tool,
        "` (",
        var,
        failed,
        status,
        "; set ",
        var,
        " to a working archiver",
    ])
}

/// An archive whose entry points are not machine code: LTO objects, or no objects at all.
pub fn no_machine_code(cxx_var: &str, flag_vars: &[String]) -> String {
    let mut text = line(&[
        "the archive has no machine code for x690_encode_oid and x690_encode_int (LTO objects?), \
         so rustc could not load the macros; check ",
    ]);
    if flag_vars.is_empty() {
        text.push_str(cxx_var);
        text.push_str(" and CXXFLAGS");
    } else {
        listed(&mut text, cxx_var, flag_vars);
    }
    text
}

/// A flag that the flags after it cannot undo.
pub fn cannot_be_undone(flag: &str, var: &str) -> String {
    let why = ") makes code that calls a run-time library rustc does not load, and cannot be \
               undone; remove it from ";
    line(&["`", flag, "` (", var, why, var])
}

/// A file or folder of the build that could not be read or written.
pub fn file_error(what: &str, path: &str, error: &str) -> String {
    line(&["cannot ", what, " ", path, ": ", error])
}

/// How a tool ended, from its exit code or else the signal that ended it.
pub fn status_text(code: Option<i32>, signal: Option<i32>) -> String {
    match (code, signal) {
        (Some(code), _) => line_of("exit status ", code),
        (None, Some(signal)) => line_of("signal ", signal),
        (None, None) => "no exit status".to_owned(),
    }
}

fn line_of(what: &str, value: i32) -> String {
    let mut text = what.to_owned();
    text.push_str(&number(i64::from(value)));
    text
}

/// `value` in decimal, written out here: `to_string` is more code to compile for each integer
/// type it is used on.
pub fn number(value: i64) -> String {
    let mut text = if value < 0 {
        "-".to_owned()
    } else {
        String::new()
    };
    let magnitude = value.unsigned_abs();
    let mut unit: u64 = 1;
    while magnitude / unit >= 10 {
        unit *= 10;
    }
    while unit > 0 {
        let digit = (magnitude / unit % 10) as usize;
        text.push_str(&"0123456789"[digit..digit + 1]);
        unit /= 10;
    }
    text
}

/// Adds "A", "A and B", "A, B and C" to `text`.
fn listed(text: &mut String, first: &str, rest: &[String]) {
    text.push_str(first);
    for index in 0..rest.len() {
        text.push_str(if index + 1 == rest.len() {
            " and "
        } else {
            ", "
        });
        text.push_str(&rest[index]);
    }
}
