//! Runs the table of misuses in `tests/host/misuses.txt` against the compiler's host of
//! x690-literals (`host/callbacks.rs` over `host/context.rs`), as a misbehaving core would call it.

use crate::abi::{self, Handle, Status, Str, Token, Vtable};
use crate::callbacks::VTABLE;
use crate::context::Context;
use std::collections::HashMap;
use std::ffi::c_void;
use std::ptr;

/// Every row's description, the statuses the table expects, and the statuses the host gave.
pub fn run_table(table: &str) -> Vec<(String, String, String)> {
    let mut rows = Vec::new();
    for line in table.lines() {
        if line.trim().is_empty() || line.starts_with('#') {
            continue;
        }
        let columns: Vec<&str> = line.split('|').map(str::trim).collect();
        let [what, program, expected] = columns[..] else {
            panic!("not three columns: {line}");
        };
        rows.push((what.to_owned(), expected.to_owned(), run(program)));
    }
    rows
}

fn run(program: &str) -> String {
    let mut names = HashMap::new();
    // An expansion of its own, whose context is gone before the row's begins.
    {
        let mut earlier = Context::new();
        let cx = &mut earlier as *mut Context as *mut c_void;
        let (mut stream, mut span) = (0, 0);
        assert_eq!(
            (VTABLE.parse)(cx, text("1"), &mut stream, &mut empty()),
            abi::OK
        );
        assert_eq!((VTABLE.call_site)(cx, &mut span), abi::OK);
        names.insert("earlier", stream);
        names.insert("earlier_span", span);
    }
    let mut context = Context::new();
    let cx = &mut context as *mut Context as *mut c_void;
    let mut statuses = Vec::new();
    for statement in program.split(';') {
        let (bound, call) = match statement.split_once('=') {
            Some((name, call)) => (Some(name.trim()), call.trim()),
            None => (None, statement.trim()),
        };
        let (operation, arguments) = call
            .strip_suffix(')')
            .and_then(|call| call.split_once('('))
            .unwrap_or_else(|| panic!("not a call: {call}"));
        let mut arguments: Vec<&str> = arguments
            .split(',')
            .map(str::trim)
            .filter(|a| !a.is_empty())
            .collect();
        let null = arguments.last() == Some(&"null");
        if null {
            arguments.pop();
        }
        let values: Vec<Handle> = arguments
            .iter()
            .map(|argument| match names.get(argument) {
                Some(&value) => value,
                None => argument
                    .parse()
                    .unwrap_or_else(|_| panic!("unknown name {argument}")),
            })
            .collect();
        // SAFETY: `context` outlives the row, and no callback is running.
        let made = || unsafe { (*(cx as *const Context)).handles_made() };
        let before = made();
        let (status, value) = call_one(&VTABLE, cx, operation, &values, null);
        statuses.push(answer(status, made() != before));
        if let Some(bound) = bound {
            names.insert(bound, value);
        }
    }
    statuses.join(" ")
}

/// Calls `operation`; the status, and the handle it made (0 when none).
fn call_one(
    table: &Vtable,
    cx: *mut c_void,
    operation: &str,
    values: &[Handle],
    null: bool,
) -> (Status, Handle) {
    let mut out: Handle = 0;
    let out_ptr: *mut Handle = if null { ptr::null_mut() } else { &mut out };
    let mut token = empty_token();
    let token_ptr: *mut Token = if null { ptr::null_mut() } else { &mut token };
    let argument = |i: usize| values[i];
    let status = match operation {
        "parse" => {
            let mut message = empty();
            (table.parse)(cx, text("x (y)"), out_ptr, &mut message)
        }
        "parse_with_null_message" => (table.parse)(cx, text("x (y)"), &mut out, ptr::null_mut()),
        "open" => (table.open)(cx, argument(0), out_ptr),
        "next" | "contents" => {
            let status = (table.next)(cx, argument(0), token_ptr);
            out = if operation == "next" {
                token.span
            } else {
                token.contents
            };
            status
        }
        "release" => (table.release)(cx, argument(0)),
        "call_site" => (table.call_site)(cx, out_ptr),
        "make_punct" => (table.make_punct)(cx, argument(0), argument(1), argument(2), out_ptr),
        "make_ident" => (table.make_ident)(cx, text("x"), argument(0), out_ptr),
        "make_string" => (table.make_string)(cx, text("a"), argument(0), out_ptr),
        "make_group" => (table.make_group)(cx, argument(0), argument(1), argument(2), out_ptr),
        "make_stream" => (table.make_stream)(cx, values.as_ptr(), values.len(), out_ptr),
        "make_stream_of_null" => {
            (table.make_stream)(cx, ptr::null(), argument(0) as usize, out_ptr)
        }
        "fail" => (table.fail)(cx, text("failed")),
        _ => panic!("unknown operation {operation}"),
    };
    (status, out)
}

/// The status by name, and `+made` after it when a call not answered `OK` made a handle, which
/// the caller can never give back.
fn answer(status: Status, made: bool) -> String {
    if made && status != abi::OK {
        format!("{}+made", name(status))
    } else {
        name(status).to_owned()
    }
}

fn name(status: Status) -> &'static str {
    match status {
        abi::OK => "OK",
        abi::LEX_ERROR => "LEX_ERROR",
        abi::BAD_HANDLE => "BAD_HANDLE",
        abi::BAD_ARGUMENT => "BAD_ARGUMENT",
        abi::HOST_FAILURE => "HOST_FAILURE",
        abi::EXPANSION_FAILED => "EXPANSION_FAILED",
        abi::VERSION_MISMATCH => "VERSION_MISMATCH",
        _ => "UNKNOWN_STATUS",
    }
}

fn text(text: &'static str) -> Str {
    Str {
        ptr: text.as_ptr(),
        len: text.len(),
    }
}

fn empty() -> Str {
    text("")
}

fn empty_token() -> Token {
    Token {
        kind: 0,
        span: 0,
        delimiter: 0,
        span_open: 0,
        contents: 0,
        punct: 0,
        spacing: 0,
        text: empty(),
    }
}
