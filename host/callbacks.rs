//! The operations of the table in `x690_host.h`, served by the compiler's `proc_macro`.
//!
//! Each entry point only packs its arguments into a `Request`, and `run` serves every request
//! under one `catch_unwind`, because a panic leaving an `extern "C"` function would abort the
//! compiler: a panic becomes `HOST_FAILURE`, with its message kept as the reason the expansion
//! failed. One guard over one concrete closure, instead of a closure per operation behind `dyn`,
//! compiles the panic handling once and no closure shims at all.

use super::abi::{self, Handle, Status, Str};
use super::context::{Context, Object};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{ptr, slice, str};

/// One operation of the table with its arguments. Out-parameters are checked non-null before a
/// call is made, so that a refused call consumes nothing.
enum Request {
    Parse {
        text: Str,
        out: *mut Handle,
        message: *mut Str,
    },
    Open {
        stream: Handle,
        out: *mut Handle,
    },
    Next {
        cursor: Handle,
        out: *mut abi::Token,
    },
    Release {
        handle: Handle,
    },
    CallSite {
        out: *mut Handle,
    },
    MakePunct {
        ch: u32,
        spacing: u32,
        span: Handle,
        out: *mut Handle,
    },
    MakeIdent {
        name: Str,
        span: Handle,
        out: *mut Handle,
    },
    MakeString {
        value: Str,
        span: Handle,
        out: *mut Handle,
    },
    MakeGroup {
        delimiter: u32,
        contents: Handle,
        span: Handle,
        out: *mut Handle,
    },
    MakeStream {
        trees: *const Handle,
        count: usize,
        out: *mut Handle,
    },
    Fail {
        message: Str,
    },
}

/// Runs `request` when `out` may be written, else refuses it.
fn checked<T>(context: *mut c_void, out: *mut T, request: &Request) -> Status {
    if out.is_null() {
        return abi::BAD_ARGUMENT;
    }
    run(context, request)
}

/// Recovers the context and serves `request` under `catch_unwind`. A panic becomes `HOST_FAILURE`,
/// with its message kept as the failure unless one came first.
fn run(context: *mut c_void, request: &Request) -> Status {
    if context.is_null() {
        return abi::BAD_ARGUMENT;
    }
    // SAFETY: the expander passes back the context pointer `expand` gave it, on this thread,
    // with no other reference to the context alive during the callback.
    let context = unsafe { &mut *(context as *mut Context) };
    match panic::catch_unwind(AssertUnwindSafe(|| serve(context, request))) {
        Ok(status) => status,
        Err(payload) => {
            if context.failure.is_none() {
                let reason = if let Some(reason) = payload.downcast_ref::<&str>() {
                    reason
                } else if let Some(reason) = payload.downcast_ref::<String>() {
                    reason.as_str()
                } else {
                    "unknown panic"
                };
                context.failure = Some(format!("x690-literals: the compiler failed: {reason}"));
            }
            // A payload's own Drop may panic too, and nothing may unwind into the C++: leaking
            // the payload is the one safe end.
            std::mem::forget(payload);
            abi::HOST_FAILURE
        }
    }
}

fn serve(cx: &mut Context, request: &Request) -> Status {
    match *request {
        Request::Parse {
            ref text,
            out,
            message,
        } => match parse_text(cx, text) {
            Ok(stream) => put(out, stream),
            Err(Lexed::Refused(status)) => status,
            Err(Lexed::Error(text)) => {
                if !message.is_null() {
                    // SAFETY: non-null, and the expander passes writable storage.
                    unsafe { message.write(text) };
                }
                abi::LEX_ERROR
            }
        },
        Request::Open { stream, out } => match cx.take_stream(stream) {
            Ok(stream) => put(out, cx.insert(Object::Cursor(stream.into_iter()))),
            Err(status) => status,
        },
        Request::Next { cursor, out } => match next_token(cx, cursor) {
            Ok(token) => put(out, token),
            Err(status) => status,
        },
        Request::Release { handle } => match cx.take(handle) {
            Some(object) => {
                // Dropping the object gives its tokens back to the compiler now, not at the end.
                drop(object);
                abi::OK
            }
            None => abi::BAD_HANDLE,
        },
        Request::CallSite { out } => put(out, cx.span_handle(Span::call_site())),
        Request::MakePunct {
            ch,
            spacing,
            span,
            out,
        } => tree(punct(cx, ch, spacing, span), cx, out),
        Request::MakeIdent {
            ref name,
            span,
            out,
        } => tree(ident(cx, name, span), cx, out),
        Request::MakeString {
            ref value,
            span,
            out,
        } => tree(string(cx, value, span), cx, out),
        Request::MakeGroup {
            delimiter,
            contents,
            span,
            out,
        } => tree(group(cx, delimiter, contents, span), cx, out),
        Request::MakeStream { trees, count, out } => match stream(cx, trees, count) {
            Ok(stream) => put(out, cx.insert(Object::Stream(stream))),
            Err(status) => status,
        },
        Request::Fail { ref message } => {
            if cx.failure.is_none() {
                // SAFETY: the expander passes a valid (pointer, length) pair.
                let message = String::from_utf8_lossy(unsafe { bytes(message) });
                cx.failure = Some(message.into_owned());
            }
            abi::OK
        }
    }
}

/// Writes an out-parameter, which `checked` found non-null: they are written only on `OK`.
#[inline(always)]
fn put<T>(out: *mut T, value: T) -> Status {
    // SAFETY: checked non-null; the caller passes a pointer to writable storage.
    unsafe { out.write(value) };
    abi::OK
}

/// Hands out a new tree, or the status that refused it.
fn tree(tree: Result<TokenTree, Status>, cx: &mut Context, out: *mut Handle) -> Status {
    match tree {
        Ok(tree) => put(out, cx.insert(Object::Tree(tree))),
        Err(status) => status,
    }
}

/// The bytes of a text the expander passed in.
///
/// # Safety
/// `text` must point to `text.len` readable bytes, or have length 0.
unsafe fn bytes<'a>(text: &Str) -> &'a [u8] {
    if text.len == 0 {
        &[]
    } else {
        slice::from_raw_parts(text.ptr, text.len)
    }
}

/// # Safety
/// As for `bytes`.
unsafe fn utf8<'a>(text: &Str) -> Result<&'a str, Status> {
    match str::from_utf8(bytes(text)) {
        Ok(text) => Ok(text),
        Err(_) => Err(abi::BAD_ARGUMENT),
    }
}

/// The text of a token as the compiler prints it. One formatting call behind `dyn` serves every
/// kind of token, so the formatting machinery is compiled once.
fn print(token: &dyn fmt::Display) -> String {
    format!("{token}")
}

pub static VTABLE: abi::Vtable = abi::Vtable {
    abi_version: abi::VERSION,
    size: std::mem::size_of::<abi::Vtable>() as u32,
    parse,
    open,
    next,
    release,
    call_site,
    make_punct,
    make_ident,
    make_string,
    make_group,
    make_stream,
    fail,
};

extern "C" fn parse(
    context: *mut c_void,
    text: Str,
    out: *mut Handle,
    message: *mut Str,
) -> Status {
    checked(context, out, &Request::Parse { text, out, message })
}

extern "C" fn open(context: *mut c_void, stream: Handle, out: *mut Handle) -> Status {
    checked(context, out, &Request::Open { stream, out })
}

extern "C" fn next(context: *mut c_void, cursor: Handle, out: *mut abi::Token) -> Status {
    checked(context, out, &Request::Next { cursor, out })
}

extern "C" fn release(context: *mut c_void, handle: Handle) -> Status {
    run(context, &Request::Release { handle })
}

extern "C" fn call_site(context: *mut c_void, out: *mut Handle) -> Status {
    checked(context, out, &Request::CallSite { out })
}

extern "C" fn make_punct(
    context: *mut c_void,
    ch: u32,
    spacing: u32,
    span: Handle,
    out: *mut Handle,
) -> Status {
    let request = Request::MakePunct {
        ch,
        spacing,
        span,
        out,
    };
    checked(context, out, &request)
}

extern "C" fn make_ident(
    context: *mut c_void,
    name: Str,
    span: Handle,
    out: *mut Handle,
) -> Status {
    checked(context, out, &Request::MakeIdent { name, span, out })
}

extern "C" fn make_string(
    context: *mut c_void,
    value: Str,
    span: Handle,
    out: *mut Handle,
) -> Status {
    checked(context, out, &Request::MakeString { value, span, out })
}

extern "C" fn make_group(
    context: *mut c_void,
    delimiter: u32,
    contents: Handle,
    span: Handle,
    out: *mut Handle,
) -> Status {
    let request = Request::MakeGroup {
        delimiter,
        contents,
        span,
        out,
    };
    checked(context, out, &request)
}

extern "C" fn make_stream(
    context: *mut c_void,
    trees: *const Handle,
    count: usize,
    out: *mut Handle,
) -> Status {
    checked(context, out, &Request::MakeStream { trees, count, out })
}

extern "C" fn fail(context: *mut c_void, message: Str) -> Status {
    run(context, &Request::Fail { message })
}

/// Why `parse` made no stream.
enum Lexed {
    Refused(Status),
    /// The lexer's reason, as the expander receives it.
    Error(Str),
}

fn parse_text(cx: &mut Context, text: &Str) -> Result<Handle, Lexed> {
    // SAFETY: the expander passes a valid (pointer, length) pair.
    let text = match unsafe { utf8(text) } {
        Ok(text) => text,
        Err(status) => return Err(Lexed::Refused(status)),
    };
    match TokenStream::from_str(text) {
        Ok(stream) => Ok(cx.insert(Object::Stream(stream))),
        Err(error) => Err(Lexed::Error(cx.text(format!("{error:?}")))),
    }
}

fn next_token(cx: &mut Context, cursor: Handle) -> Result<abi::Token, Status> {
    let tree = match cx.object(cursor) {
        Some(Object::Cursor(cursor)) => cursor.next(),
        _ => return Err(abi::BAD_HANDLE),
    };
    let mut token = abi::Token {
        kind: abi::TREE_END,
        span: 0,
        delimiter: 0,
        span_open: 0,
        contents: 0,
        punct: 0,
        spacing: 0,
        text: Str {
            ptr: ptr::null(),
            len: 0,
        },
    };
    let tree = match tree {
        Some(tree) => tree,
        None => return Ok(token),
    };
    token.span = cx.span_handle(tree.span());
    match tree {
        TokenTree::Group(group) => {
            token.kind = abi::TREE_GROUP;
            token.delimiter = match group.delimiter() {
                Delimiter::Parenthesis => abi::DELIM_PARENTHESIS,
                Delimiter::Brace => abi::DELIM_BRACE,
                Delimiter::Bracket => abi::DELIM_BRACKET,
                Delimiter::None => abi::DELIM_NONE,
            };
            token.span_open = cx.span_handle(group.span_open());
            token.contents = cx.insert(Object::Stream(group.stream()));
        }
        TokenTree::Ident(ident) => {
            token.kind = abi::TREE_IDENT;
            token.text = cx.text(print(&ident));
        }
        TokenTree::Punct(punct) => {
            token.kind = abi::TREE_PUNCT;
            token.punct = punct.as_char() as u32;
            token.spacing = match punct.spacing() {
                Spacing::Joint => abi::SPACING_JOINT,
                Spacing::Alone => abi::SPACING_ALONE,
            };
        }
        TokenTree::Literal(literal) => {
            token.kind = abi::TREE_LITERAL;
            token.text = cx.text(print(&literal));
        }
    }
    Ok(token)
}

/// The span of a token the expander makes: the place `span` stands for, resolved as at the call
/// site. A span from the input resolves by its own crate's edition, and in edition 2015 `::core`
/// is then a path into that crate's root; the call site resolves by the macros' edition, where
/// `::core` is the `core` crate, with std or without. The call site, not the mixed site: located
/// at the call site it is the call site unchanged, so errors at the invocation keep the span they
/// had, and every error token resolves alike, in the compiler and in the editor's server.
fn token_span(cx: &Context, span: Handle) -> Result<Span, Status> {
    Ok(Span::call_site().located_at(cx.span(span)?))
}

fn punct(cx: &mut Context, ch: u32, spacing: u32, span: Handle) -> Result<TokenTree, Status> {
    // The characters `Punct::new` accepts.
    let ch = match char::from_u32(ch) {
        Some(
            ch @ ('=' | '<' | '>' | '!' | '~' | '+' | '-' | '*' | '/' | '%' | '^' | '&' | '|' | '@'
            | '.' | ',' | ';' | ':' | '#' | '$' | '?' | '\''),
        ) => ch,
        _ => return Err(abi::BAD_ARGUMENT),
    };
    let spacing = match spacing {
        abi::SPACING_ALONE => Spacing::Alone,
        abi::SPACING_JOINT => Spacing::Joint,
        _ => return Err(abi::BAD_ARGUMENT),
    };
    let mut punct = Punct::new(ch, spacing);
    punct.set_span(token_span(cx, span)?);
    Ok(TokenTree::Punct(punct))
}

fn ident(cx: &mut Context, name: &Str, span: Handle) -> Result<TokenTree, Status> {
    // SAFETY: the expander passes a valid (pointer, length) pair.
    let name = unsafe { utf8(name) }?;
    Ok(TokenTree::Ident(Ident::new(name, token_span(cx, span)?)))
}

fn string(cx: &mut Context, value: &Str, span: Handle) -> Result<TokenTree, Status> {
    // SAFETY: the expander passes a valid (pointer, length) pair.
    let value = unsafe { utf8(value) }?;
    let mut literal = Literal::string(value);
    literal.set_span(token_span(cx, span)?);
    Ok(TokenTree::Literal(literal))
}

fn group(
    cx: &mut Context,
    delimiter: u32,
    contents: Handle,
    span: Handle,
) -> Result<TokenTree, Status> {
    let contents = cx.take_stream(contents)?;
    let delimiter = match delimiter {
        abi::DELIM_PARENTHESIS => Delimiter::Parenthesis,
        abi::DELIM_BRACE => Delimiter::Brace,
        abi::DELIM_BRACKET => Delimiter::Bracket,
        abi::DELIM_NONE => Delimiter::None,
        _ => return Err(abi::BAD_ARGUMENT),
    };
    let mut group = Group::new(delimiter, contents);
    group.set_span(token_span(cx, span)?);
    Ok(TokenTree::Group(group))
}

fn stream(cx: &mut Context, trees: *const Handle, count: usize) -> Result<TokenStream, Status> {
    let handles: &[Handle] = if count == 0 {
        &[]
    } else if trees.is_null() {
        return Err(abi::BAD_ARGUMENT);
    } else {
        // SAFETY: the expander passes `count` readable handles.
        unsafe { slice::from_raw_parts(trees, count) }
    };
    // Every live tree is consumed, even after a bad handle, as the table promises: collecting
    // walks them all.
    let mut missing = false;
    let trees = Trees {
        cx,
        handles,
        missing: &mut missing,
    };
    let stream = TokenStream::from_iter(trees);
    if missing {
        return Err(abi::BAD_HANDLE);
    }
    Ok(stream)
}

/// The trees behind `handles`, each taken in turn. A handle that is not a live tree is skipped
/// and noted, so that the live trees after it are still consumed.
struct Trees<'a> {
    cx: &'a mut Context,
    handles: &'a [Handle],
    missing: &'a mut bool,
}

impl Iterator for Trees<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        while let Some((&handle, rest)) = self.handles.split_first() {
            self.handles = rest;
            match self.cx.take_tree(handle) {
                Some(tree) => return Some(tree),
                None => *self.missing = true,
            }
        }
        None
    }
}
