//! The operations of the table in `x690_host.h`, served by the compiler's `proc_macro`.
//!
//! Every callback runs under `catch_unwind`, because a panic leaving an `extern "C"` function
//! would abort the compiler: a panic becomes `HOST_FAILURE`, with its message kept as the reason
//! the expansion failed.

use super::abi::{self, Handle, Status, Str};
use super::context::{Context, Object};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{ptr, slice, str};

/// Runs one callback body that produces a value, and writes `*out` only on success.
///
/// Generic over the value's type alone, with the body behind `dyn`: the callbacks share a few
/// small copies of this, and the panic handling is compiled once, in `guarded`.
fn callback<T>(
    context: *mut c_void,
    out: *mut T,
    body: &mut dyn FnMut(&mut Context) -> Result<T, Status>,
) -> Status {
    if out.is_null() {
        return abi::BAD_ARGUMENT;
    }
    guarded(context, &mut |cx| match body(cx) {
        Ok(value) => {
            // SAFETY: checked non-null above; the caller passes a pointer to writable storage.
            unsafe { out.write(value) };
            abi::OK
        }
        Err(status) => status,
    })
}

/// Recovers the context and runs `body` under `catch_unwind`. A panic becomes `HOST_FAILURE`,
/// with its message kept as the failure unless one came first.
fn guarded(context: *mut c_void, body: &mut dyn FnMut(&mut Context) -> Status) -> Status {
    if context.is_null() {
        return abi::BAD_ARGUMENT;
    }
    // SAFETY: the expander passes back the context pointer `expand` gave it, on this thread,
    // with no other reference to the context alive during the callback.
    let context = unsafe { &mut *(context as *mut Context) };
    match panic::catch_unwind(AssertUnwindSafe(|| body(context))) {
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

/// The text of a token or a stream as the compiler prints it. One formatting call behind `dyn`
/// serves every kind of token, so the formatting machinery is compiled once.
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
    let mut lex_error = None;
    let status = callback(context, out, &mut |cx| {
        // SAFETY: the expander passes a valid (pointer, length) pair.
        let text = unsafe { utf8(&text) }?;
        match TokenStream::from_str(text) {
            Ok(stream) => Ok(cx.insert(Object::Stream(stream))),
            Err(error) => {
                lex_error = Some(cx.text(format!("{error:?}")));
                Err(abi::LEX_ERROR)
            }
        }
    });
    if let (Some(text), false) = (lex_error, message.is_null()) {
        // SAFETY: non-null, and the expander passes writable storage.
        unsafe { message.write(text) };
    }
    status
}

extern "C" fn open(context: *mut c_void, stream: Handle, out: *mut Handle) -> Status {
    callback(context, out, &mut |cx| {
        let stream = cx.take_stream(stream)?;
        Ok(cx.insert(Object::Cursor(stream.into_iter())))
    })
}

extern "C" fn next(context: *mut c_void, cursor: Handle, out: *mut abi::Token) -> Status {
    callback(context, out, &mut |cx| {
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
    })
}

extern "C" fn release(context: *mut c_void, handle: Handle) -> Status {
    guarded(context, &mut |cx| match cx.take(handle) {
        Some(object) => {
            // Dropping the object gives its tokens back to the compiler now, not at the end.
            drop(object);
            abi::OK
        }
        None => abi::BAD_HANDLE,
    })
}

extern "C" fn call_site(context: *mut c_void, out: *mut Handle) -> Status {
    callback(
        context,
        out,
        &mut |cx| Ok(cx.span_handle(Span::call_site())),
    )
}

extern "C" fn make_punct(
    context: *mut c_void,
    ch: u32,
    spacing: u32,
    span: Handle,
    out: *mut Handle,
) -> Status {
    callback(context, out, &mut |cx| {
        // The characters `Punct::new` accepts.
        let ch = match char::from_u32(ch) {
            Some(
                ch @ ('=' | '<' | '>' | '!' | '~' | '+' | '-' | '*' | '/' | '%' | '^' | '&' | '|'
                | '@' | '.' | ',' | ';' | ':' | '#' | '$' | '?' | '\''),
            ) => ch,
            _ => return Err(abi::BAD_ARGUMENT),
        };
        let spacing = match spacing {
            abi::SPACING_ALONE => Spacing::Alone,
            abi::SPACING_JOINT => Spacing::Joint,
            _ => return Err(abi::BAD_ARGUMENT),
        };
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(cx.span(span)?);
        Ok(cx.insert(Object::Tree(TokenTree::Punct(punct))))
    })
}

extern "C" fn make_ident(
    context: *mut c_void,
    name: Str,
    span: Handle,
    out: *mut Handle,
) -> Status {
    callback(context, out, &mut |cx| {
        // SAFETY: the expander passes a valid (pointer, length) pair.
        let name = unsafe { utf8(&name) }?;
        let ident = Ident::new(name, cx.span(span)?);
        Ok(cx.insert(Object::Tree(TokenTree::Ident(ident))))
    })
}

extern "C" fn make_string(
    context: *mut c_void,
    value: Str,
    span: Handle,
    out: *mut Handle,
) -> Status {
    callback(context, out, &mut |cx| {
        // SAFETY: the expander passes a valid (pointer, length) pair.
        let value = unsafe { utf8(&value) }?;
        let mut literal = Literal::string(value);
        literal.set_span(cx.span(span)?);
        Ok(cx.insert(Object::Tree(TokenTree::Literal(literal))))
    })
}

extern "C" fn make_group(
    context: *mut c_void,
    delimiter: u32,
    contents: Handle,
    span: Handle,
    out: *mut Handle,
) -> Status {
    callback(context, out, &mut |cx| {
        let contents = cx.take_stream(contents)?;
        let delimiter = match delimiter {
            abi::DELIM_PARENTHESIS => Delimiter::Parenthesis,
            abi::DELIM_BRACE => Delimiter::Brace,
            abi::DELIM_BRACKET => Delimiter::Bracket,
            abi::DELIM_NONE => Delimiter::None,
            _ => return Err(abi::BAD_ARGUMENT),
        };
        let mut group = Group::new(delimiter, contents);
        group.set_span(cx.span(span)?);
        Ok(cx.insert(Object::Tree(TokenTree::Group(group))))
    })
}

extern "C" fn make_stream(
    context: *mut c_void,
    trees: *const Handle,
    count: usize,
    out: *mut Handle,
) -> Status {
    callback(context, out, &mut |cx| {
        let handles: &[Handle] = if count == 0 {
            &[]
        } else if trees.is_null() {
            return Err(abi::BAD_ARGUMENT);
        } else {
            // SAFETY: the expander passes `count` readable handles.
            unsafe { slice::from_raw_parts(trees, count) }
        };
        // Every live tree is consumed, even after a bad handle, as the table promises:
        // collecting walks them all.
        let mut all_trees = true;
        let trees = handles.iter().filter_map(|&handle| {
            let tree = cx.take_tree(handle);
            all_trees &= tree.is_some();
            tree
        });
        let stream: TokenStream = trees.collect();
        if !all_trees {
            return Err(abi::BAD_HANDLE);
        }
        Ok(cx.insert(Object::Stream(stream)))
    })
}

extern "C" fn fail(context: *mut c_void, message: Str) -> Status {
    guarded(context, &mut |cx| {
        if cx.failure.is_none() {
            // SAFETY: the expander passes a valid (pointer, length) pair.
            let message = String::from_utf8_lossy(unsafe { bytes(&message) });
            cx.failure = Some(message.into_owned());
        }
        abi::OK
    })
}
