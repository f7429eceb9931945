//! Runs the table of misuses in `tests/host/misuses.txt` against the compiler's host of
//! x690-literals (`host/callbacks.rs` over `host/context.rs`), as a misbehaving core would call it.

use crate::abi::{
    self, Cursor, Delimiter, Handle, Spacing, Span, Status, Str, Stream, Token, Tree, Vtable,
};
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

/// Runs a row's `program` in an expansion of its own, begun after an earlier one ended: each
/// call's answer, separated by spaces.
fn run(program: &str) -> String {
    let mut names = HashMap::new();
    // An expansion of its own, whose context is gone before the row's begins.
    {
        let mut earlier = Context::new();
        let cx = &mut earlier as *mut Context as *mut c_void;
        let (mut stream, mut span) = (Stream(0), Span(0));
        let parsed = (VTABLE.parse)(cx, text("1"), &mut stream, &mut empty());
        assert!(parsed == abi::OK, "parse: {}", name(parsed));
        let called = (VTABLE.call_site)(cx, &mut span);
        assert!(called == abi::OK, "call_site: {}", name(called));
        names.insert("earlier", stream.0);
        names.insert("earlier_span", span.0);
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
        let out = match arguments.last() {
            Some(&"null") => OutPlace::Null,
            Some(&"odd_out") => OutPlace::Odd,
            _ => OutPlace::Own,
        };
        if out != OutPlace::Own {
            arguments.pop();
        }
        let named = arguments.iter().position(|a| named_text(a).is_some());
        let text = named.map(|at| named_text(arguments.remove(at)).expect("a named text"));
        let call = Call {
            operation,
            arguments: &arguments,
            names: &names,
            text,
            out,
        };
        // SAFETY: `context` outlives the row, and no callback is running.
        let made = || unsafe { (*(cx as *const Context)).handles_made() };
        let before = made();
        let (status, value) = call_one(&VTABLE, cx, &call);
        statuses.push(answer(status, made() != before));
        if let Some(bound) = bound {
            names.insert(bound, value);
        }
    }
    statuses.join(" ")
}

/// One call of a row's program.
struct Call<'a> {
    operation: &'a str,
    arguments: &'a [&'a str],
    names: &'a HashMap<&'a str, Handle>,
    /// The text the call passes instead of its own, when the row names one.
    text: Option<Str>,
    out: OutPlace,
}

/// Where the call's out-parameter points.
#[derive(PartialEq)]
enum OutPlace {
    Own,
    Null,
    /// One byte into storage of its own.
    Odd,
}

impl Call<'_> {
    fn handle(&self, i: usize) -> Handle {
        let argument = self.arguments[i];
        match self.names.get(argument) {
            Some(&value) => value,
            None => argument
                .parse()
                .unwrap_or_else(|_| panic!("unknown name {argument}")),
        }
    }

    fn handles(&self) -> Vec<Handle> {
        (0..self.arguments.len()).map(|i| self.handle(i)).collect()
    }

    fn text(&self, own: &'static str) -> Str {
        match self.text {
            Some(Str { ptr, len }) => Str { ptr, len },
            None => text(own),
        }
    }
}

/// The texts a row may name in place of a call's own: NULL with a length, a length above
/// `isize::MAX`, an end past the top of the address space (none of them memory); NULL with
/// length 0, the empty text; and a byte that is not UTF-8.
fn named_text(word: &str) -> Option<Str> {
    let (ptr, len) = match word {
        "null_text" => (ptr::null(), 1),
        "long_text" => ("x".as_ptr(), isize::MAX as usize + 1),
        "wrapping_text" => (top_of_memory() as *const u8, 32),
        "null_empty_text" => (ptr::null(), 0),
        "not_utf8" => (b"\xff".as_ptr(), 1),
        _ => return None,
    };
    Some(Str { ptr, len })
}

/// An address 16 bytes below the top of the address space, aligned for any handle.
fn top_of_memory() -> usize {
    usize::MAX - 15
}

/// Calls the operation; the status, and the handle it made (0 when none).
fn call_one(table: &Vtable, cx: *mut c_void, call: &Call) -> (Status, Handle) {
    let mut out: Handle = 0;
    let mut token = empty_token();
    let mut room = [0u64; 8];
    // SAFETY: one byte into `room`, which holds a token and more.
    let odd = unsafe { (room.as_mut_ptr() as *mut u8).add(1) };
    let (out_ptr, token_ptr): (*mut Handle, *mut Token) = match call.out {
        OutPlace::Own => (&mut out, &mut token),
        OutPlace::Null => (ptr::null_mut(), ptr::null_mut()),
        OutPlace::Odd => (odd.cast(), odd.cast()),
    };
    let argument = |i: usize| call.handle(i);
    let operation = call.operation;
    let status = match operation {
        "parse" => {
            let mut message = empty();
            (table.parse)(cx, call.text("x (y)"), out_ptr.cast(), &mut message)
        }
        "parse_with_null_message" => {
            let stream: *mut Handle = &mut out;
            (table.parse)(cx, text("x (y)"), stream.cast(), ptr::null_mut())
        }
        "open" => (table.open)(cx, Stream(argument(0)), out_ptr.cast()),
        "next" | "contents" => {
            let status = (table.next)(cx, Cursor(argument(0)), token_ptr);
            out = if operation == "next" {
                token.span.0
            } else {
                token.contents.0
            };
            status
        }
        "release" => (table.release)(cx, argument(0)),
        "call_site" => (table.call_site)(cx, out_ptr.cast()),
        "make_punct" => {
            let spacing = Spacing(argument(1));
            (table.make_punct)(cx, argument(0), spacing, Span(argument(2)), out_ptr.cast())
        }
        "make_ident" => (table.make_ident)(cx, call.text("x"), Span(argument(0)), out_ptr.cast()),
        "make_string" => (table.make_string)(cx, call.text("a"), Span(argument(0)), out_ptr.cast()),
        "make_group" => {
            let (delimiter, contents) = (Delimiter(argument(0)), Stream(argument(1)));
            (table.make_group)(cx, delimiter, contents, Span(argument(2)), out_ptr.cast())
        }
        "make_stream" => {
            let trees = call.handles();
            let first: *const Handle = trees.as_ptr();
            (table.make_stream)(cx, first.cast(), trees.len(), out_ptr.cast())
        }
        "make_stream_at" => {
            let here: [Handle; 2] = [0, 0];
            let odd_bytes: [Handle; 4] = [0, 0, 0, 0];
            // SAFETY: one byte into an array of four handles.
            let odd = unsafe { (odd_bytes.as_ptr() as *const u8).add(1) } as *const Handle;
            let trees = match call.arguments[0] {
                "odd" => odd,
                "nowhere" => ptr::null(),
                "here" => here.as_ptr(),
                "top" => top_of_memory() as *const Handle,
                other => panic!("unknown place {other}"),
            };
            let handle = std::mem::size_of::<Handle>();
            let count = match call.arguments[1] {
                "long_count" => isize::MAX as usize / handle + 1,
                "wrapping_count" => usize::MAX / handle + 1,
                count => count.parse().expect("a count"),
            };
            (table.make_stream)(cx, trees.cast::<Tree>(), count, out_ptr.cast())
        }
        "fail" => (table.fail)(cx, call.text("failed")),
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
        kind: abi::TreeKind(0),
        span: Span(0),
        delimiter: Delimiter(0),
        span_open: Span(0),
        contents: Stream(0),
        punct: 0,
        spacing: Spacing(0),
        text: empty(),
    }
}
