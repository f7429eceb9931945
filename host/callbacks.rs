//! The operations of the table in `x690_host.h`, served by the compiler's `proc_macro`.
//!
//! Each entry point is one closure over its arguments, which `serve` runs under `catch_unwind`:
//! a panic leaving an `extern "C"` function would abort the compiler, so a panic becomes
//! `HOST_FAILURE`, with its message kept as the reason the expansion failed. Every closure takes
//! its out-parameters first, so that a call refused for a NULL one reads and consumes nothing.

use super::abi::{self, Cursor, Handle, Status, Str, Stream, Tree};
use super::context::{Context, Object};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{ptr, slice, str};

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
    stream: *mut Stream,
    message: *mut Str,
) -> Status {
    serve(context, &mut |cx| {
        let (stream, message) = (Out::new(stream)?, Out::new(message)?);
        // SAFETY: the expander passes readable bytes for a text that can be memory, and `utf8`
        // refuses the others before reading.
        let text = unsafe { utf8(&text) }?;
        match TokenStream::from_str(text) {
            Ok(parsed) => stream.put(Stream(cx.insert(Object::Stream(parsed)))),
            Err(error) => {
                message.put(cx.text(format!("{error:?}")));
                return Err(abi::LEX_ERROR);
            }
        }
        Ok(())
    })
}

extern "C" fn open(context: *mut c_void, stream: Stream, cursor: *mut Cursor) -> Status {
    serve(context, &mut |cx| {
        let cursor = Out::new(cursor)?;
        let stream = cx.take_stream(stream.0)?;
        cursor.put(Cursor(cx.insert(Object::Cursor(stream.into_iter()))));
        Ok(())
    })
}

extern "C" fn next(context: *mut c_void, cursor: Cursor, token: *mut abi::Token) -> Status {
    serve(context, &mut |cx| {
        let token = Out::new(token)?;
        let tree = match cx.object(cursor.0) {
            Some(Object::Cursor(cursor)) => cursor.next(),
            _ => return Err(abi::BAD_HANDLE),
        };
        token.put(describe(cx, tree));
        Ok(())
    })
}

extern "C" fn release(context: *mut c_void, handle: Handle) -> Status {
    serve(context, &mut |cx| match cx.take(handle) {
        // Dropping the object gives its tokens back to the compiler now, not at the end.
        Some(object) => {
            drop(object);
            Ok(())
        }
        None => Err(abi::BAD_HANDLE),
    })
}

extern "C" fn call_site(context: *mut c_void, span: *mut abi::Span) -> Status {
    serve(context, &mut |cx| {
        Out::new(span)?.put(abi::Span(cx.span_handle(Span::call_site())));
        Ok(())
    })
}

extern "C" fn make_punct(
    context: *mut c_void,
    ch: u32,
    spacing: abi::Spacing,
    span: abi::Span,
    tree: *mut Tree,
) -> Status {
    serve(context, &mut |cx| {
        let tree = Out::new(tree)?;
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
        punct.set_span(token_span(cx, span)?);
        made(cx, tree, TokenTree::Punct(punct))
    })
}

extern "C" fn make_ident(
    context: *mut c_void,
    name: Str,
    span: abi::Span,
    tree: *mut Tree,
) -> Status {
    serve(context, &mut |cx| {
        let tree = Out::new(tree)?;
        // SAFETY: as in `parse`.
        let name = unsafe { utf8(&name) }?;
        let ident = Ident::new(name, token_span(cx, span)?);
        made(cx, tree, TokenTree::Ident(ident))
    })
}

extern "C" fn make_string(
    context: *mut c_void,
    value: Str,
    span: abi::Span,
    tree: *mut Tree,
) -> Status {
    serve(context, &mut |cx| {
        let tree = Out::new(tree)?;
        // SAFETY: as in `parse`.
        let mut literal = Literal::string(unsafe { utf8(&value) }?);
        literal.set_span(token_span(cx, span)?);
        made(cx, tree, TokenTree::Literal(literal))
    })
}

extern "C" fn make_group(
    context: *mut c_void,
    delimiter: abi::Delimiter,
    contents: Stream,
    span: abi::Span,
    tree: *mut Tree,
) -> Status {
    serve(context, &mut |cx| {
        let tree = Out::new(tree)?;
        let contents = cx.take_stream(contents.0)?;
        let delimiter = match delimiter {
            abi::DELIM_PARENTHESIS => Delimiter::Parenthesis,
            abi::DELIM_BRACE => Delimiter::Brace,
            abi::DELIM_BRACKET => Delimiter::Bracket,
            abi::DELIM_NONE => Delimiter::None,
            _ => return Err(abi::BAD_ARGUMENT),
        };
        let mut group = Group::new(delimiter, contents);
        group.set_span(token_span(cx, span)?);
        made(cx, tree, TokenTree::Group(group))
    })
}

extern "C" fn make_stream(
    context: *mut c_void,
    trees: *const Tree,
    count: usize,
    stream: *mut Stream,
) -> Status {
    serve(context, &mut |cx| {
        let stream = Out::new(stream)?;
        let handles: &[Tree] = match count.checked_mul(std::mem::size_of::<Tree>()) {
            Some(0) => &[],
            Some(size) if describes_memory(trees as *const u8, size) && is_aligned(trees) => {
                // SAFETY: the expander passes `count` readable handles where they can be memory.
                unsafe { slice::from_raw_parts(trees, count) }
            }
            _ => return Err(abi::BAD_ARGUMENT),
        };
        // Every live tree is consumed, even after a bad handle, as the table promises: collecting
        // walks them all.
        let mut missing = false;
        let made: TokenStream = handles
            .iter()
            .filter_map(|handle| {
                let tree = cx.take_tree(handle.0);
                missing |= tree.is_none();
                tree
            })
            .collect();
        if missing {
            return Err(abi::BAD_HANDLE);
        }
        stream.put(Stream(cx.insert(Object::Stream(made))));
        Ok(())
    })
}

extern "C" fn fail(context: *mut c_void, message: Str) -> Status {
    serve(context, &mut |cx| {
        // SAFETY: as in `parse`.
        let message = unsafe { bytes(&message) }?;
        if cx.failure.is_none() {
            cx.failure = Some(String::from_utf8_lossy(message).into_owned());
        }
        Ok(())
    })
}

/// Recovers the context and runs `body` on it under `catch_unwind`: `Err` is the status of a
/// refused call. A panic becomes `HOST_FAILURE`, with its message kept as the failure unless one
/// came first.
fn serve(context: *mut c_void, body: &mut dyn FnMut(&mut Context) -> Result<(), Status>) -> Status {
    if context.is_null() {
        return abi::BAD_ARGUMENT;
    }
    // SAFETY: the expander passes back the context pointer `expand` gave it, on this thread,
    // with no other reference to the context alive during the callback.
    let context = unsafe { &mut *(context as *mut Context) };
    match panic::catch_unwind(AssertUnwindSafe(|| body(context))) {
        Ok(Ok(())) => abi::OK,
        Ok(Err(status)) => status,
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

/// An out-parameter found non-null and aligned. Out-parameters are written only on `OK`, and
/// `parse`'s message on `LEX_ERROR`.
struct Out<T>(*mut T);

// `#[inline(always)]` here and below: a user's dev profile builds the macros unoptimized, where
// each call to a helper this small pays its whole prologue and epilogue.
impl<T> Out<T> {
    #[inline(always)]
    fn new(out: *mut T) -> Result<Out<T>, Status> {
        if out.is_null() || !is_aligned(out) {
            Err(abi::BAD_ARGUMENT)
        } else {
            Ok(Out(out))
        }
    }

    #[inline(always)]
    fn put(self, value: T) {
        // SAFETY: non-null and aligned, and the expander passes a pointer to writable storage.
        unsafe { self.0.write(value) }
    }
}

/// The span of a token the expander makes: the place `span` stands for, resolved as at the call
/// site. A span from the input resolves by its own crate's edition, and in edition 2015 `::core`
/// is then a path into that crate's root; the call site resolves by the macros' edition, where
/// `::core` is the `core` crate, with std or without. The call site, not the mixed site: located
/// at the call site it is the call site unchanged, so errors at the invocation keep the span they
/// had, and every error token resolves alike, in the compiler and in the editor's server.
#[inline(always)]
fn token_span(cx: &Context, span: abi::Span) -> Result<Span, Status> {
    Ok(Span::call_site().located_at(cx.span(span.0)?))
}

/// Hands out `tree` through `out` under a new handle: the last step, always `Ok`, of each
/// operation that makes a tree.
#[inline(always)]
fn made(cx: &mut Context, out: Out<Tree>, tree: TokenTree) -> Result<(), Status> {
    out.put(Tree(cx.insert(Object::Tree(tree))));
    Ok(())
}

/// Whether `pointer` is aligned for `T`, which every array and out-parameter must be
/// (`pointer::is_aligned` is newer than the crate's oldest Rust).
#[inline(always)]
fn is_aligned<T>(pointer: *const T) -> bool {
    pointer as usize & (std::mem::align_of::<T>() - 1) == 0
}

/// Whether `size` bytes at `start` can be memory at all, which the header requires of every text
/// and array before the host reads it: `from_raw_parts` on anything else is undefined behaviour,
/// and a compiler built with debug assertions aborts on it.
#[inline(always)]
fn describes_memory(start: *const u8, size: usize) -> bool {
    size == 0
        || (!start.is_null() && size <= isize::MAX as usize && start as usize <= usize::MAX - size)
}

/// The bytes of a text the expander passed in, or `BAD_ARGUMENT` for one that describes no memory.
///
/// # Safety
/// A text that describes memory must point to `text.len` readable bytes.
unsafe fn bytes<'a>(text: &Str) -> Result<&'a [u8], Status> {
    // NULL with length 0 is the empty text, yet `from_raw_parts` takes no NULL even for nothing.
    if text.len == 0 {
        Ok(&[])
    } else if describes_memory(text.ptr, text.len) {
        Ok(slice::from_raw_parts(text.ptr, text.len))
    } else {
        Err(abi::BAD_ARGUMENT)
    }
}

/// The text the expander passed in, or `BAD_ARGUMENT` for one that describes no memory or is not
/// UTF-8.
///
/// # Safety
/// As for `bytes`.
unsafe fn utf8<'a>(text: &Str) -> Result<&'a str, Status> {
    str::from_utf8(bytes(text)?).map_err(|_| abi::BAD_ARGUMENT)
}

/// The token `next` reports for `tree`, or the end of the cursor.
fn describe(cx: &mut Context, tree: Option<TokenTree>) -> abi::Token {
    let mut token = abi::Token {
        kind: abi::TREE_END,
        span: abi::Span(0),
        delimiter: abi::Delimiter(0),
        span_open: abi::Span(0),
        contents: Stream(0),
        punct: 0,
        spacing: abi::Spacing(0),
        text: Str {
            ptr: ptr::null(),
            len: 0,
        },
    };
    let tree = match tree {
        Some(tree) => tree,
        None => return token,
    };
    token.span = abi::Span(cx.span_handle(tree.span()));
    match tree {
        TokenTree::Group(group) => {
            token.kind = abi::TREE_GROUP;
            token.delimiter = match group.delimiter() {
                Delimiter::Parenthesis if wraps_a_fragment(&group) => abi::DELIM_NONE,
                Delimiter::Parenthesis => abi::DELIM_PARENTHESIS,
                Delimiter::Brace => abi::DELIM_BRACE,
                Delimiter::Bracket => abi::DELIM_BRACKET,
                Delimiter::None => abi::DELIM_NONE,
            };
            token.span_open = abi::Span(cx.span_handle(group.span_open()));
            token.contents = Stream(cx.insert(Object::Stream(group.stream())));
        }
        TokenTree::Ident(ident) => {
            token.kind = abi::TREE_IDENT;
            token.text = cx.text(ident.to_string());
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
            token.text = cx.text(literal.to_string());
        }
    }
    token
}

/// Whether `group` is the parentheses rust-analyzer puts around a `$x:expr` fragment where rustc
/// gives an invisible group (rust-lang/rust-analyzer#18211), so that such a fragment expands
/// alike in both: both delimiters at one span, which parentheses written in a source never share,
/// and the first token inside at a span of its own, which text a proc macro parsed never has (all
/// of it is at the call site). Spans have no equality on stable Rust; their debug text tells them
/// apart in either host.
fn wraps_a_fragment(group: &Group) -> bool {
    let open = format!("{:?}", group.span_open());
    if open != format!("{:?}", group.span_close()) {
        return false;
    }
    match group.stream().into_iter().next() {
        Some(first) => format!("{:?}", first.span()) != open,
        None => false,
    }
}
