//! The Rust half of the host bridge: the compiler's `proc_macro` services behind the C table of
//! `x690_host.h`, for the C++ expanders.
//!
//! Every expansion gets its own `Context` on the stack: the handle tables, the texts handed out
//! and the first failure. Nothing outlives the call, and nothing is shared between calls. Every
//! callback runs under `catch_unwind`, because a panic leaving an `extern "C"` function would
//! abort the compiler.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{ptr, slice, str};

mod abi {
    //! The declarations of `x690_host.h`, mirrored. The structs derive nothing: nothing here
    //! needs it, and every derived impl is paid for in each build of the crate.
    use std::ffi::c_void;

    pub type Status = u32;
    pub type Handle = u32;

    pub const VERSION: u32 = 1;

    pub const OK: Status = 0;
    pub const LEX_ERROR: Status = 1;
    pub const BAD_HANDLE: Status = 2;
    pub const BAD_ARGUMENT: Status = 3;
    pub const HOST_FAILURE: Status = 4;
    pub const EXPANSION_FAILED: Status = 5;
    pub const VERSION_MISMATCH: Status = 6;

    pub const TREE_END: u32 = 0;
    pub const TREE_GROUP: u32 = 1;
    pub const TREE_IDENT: u32 = 2;
    pub const TREE_PUNCT: u32 = 3;
    pub const TREE_LITERAL: u32 = 4;

    pub const DELIM_PARENTHESIS: u32 = 1;
    pub const DELIM_BRACE: u32 = 2;
    pub const DELIM_BRACKET: u32 = 3;
    pub const DELIM_NONE: u32 = 4;

    pub const SPACING_ALONE: u32 = 0;
    pub const SPACING_JOINT: u32 = 1;

    #[repr(C)]
    pub struct Str {
        pub ptr: *const u8,
        pub len: usize,
    }

    #[repr(C)]
    pub struct Token {
        pub kind: u32,
        pub span: Handle,
        pub delimiter: u32,
        pub span_open: Handle,
        pub contents: Handle,
        pub punct: u32,
        pub spacing: u32,
        pub text: Str,
    }

    type Context = *mut c_void;

    #[repr(C)]
    pub struct Vtable {
        pub abi_version: u32,
        pub size: u32,
        pub render: extern "C" fn(Context, Handle, *mut Str) -> Status,
        pub parse: extern "C" fn(Context, Str, *mut Handle, *mut Str) -> Status,
        pub open: extern "C" fn(Context, Handle, *mut Handle) -> Status,
        pub next: extern "C" fn(Context, Handle, *mut Token) -> Status,
        pub release: extern "C" fn(Context, Handle) -> Status,
        pub call_site: extern "C" fn(Context, *mut Handle) -> Status,
        pub make_punct: extern "C" fn(Context, u32, u32, Handle, *mut Handle) -> Status,
        pub make_ident: extern "C" fn(Context, Str, Handle, *mut Handle) -> Status,
        pub make_string: extern "C" fn(Context, Str, Handle, *mut Handle) -> Status,
        pub make_group: extern "C" fn(Context, u32, Handle, Handle, *mut Handle) -> Status,
        pub make_stream: extern "C" fn(Context, *const Handle, usize, *mut Handle) -> Status,
        pub fail: extern "C" fn(Context, Str) -> Status,
    }

    #[repr(C)]
    pub struct Host {
        pub vtable: *const Vtable,
        pub context: Context,
    }

    pub type Expander = unsafe extern "C" fn(*const Host, Handle, *mut Handle) -> Status;

    extern "C" {
        pub fn x690_encode_oid(host: *const Host, input: Handle, output: *mut Handle) -> Status;
        pub fn x690_encode_int(host: *const Host, input: Handle, output: *mut Handle) -> Status;
    }
}

use abi::{Handle, Status, Str};

pub fn encode_oid(input: TokenStream) -> TokenStream {
    expand(abi::x690_encode_oid, input)
}

pub fn encode_int(input: TokenStream) -> TokenStream {
    expand(abi::x690_encode_int, input)
}

/// Runs one C++ expander over `input`. A failure that is not the input's fault becomes a panic,
/// which the compiler reports as a failed expansion.
fn expand(expander: abi::Expander, input: TokenStream) -> TokenStream {
    let mut context = Context::new();
    let input = context.insert(Object::Stream(input));
    let host = abi::Host {
        vtable: &VTABLE,
        context: &mut context as *mut Context as *mut c_void,
    };
    let mut output = 0;
    // SAFETY: `host` and `context` outlive the call, which is synchronous on this thread, and
    // every callback the expander makes gets `context` back as its only state.
    let status = unsafe { expander(&host, input, &mut output) };
    if status == abi::OK {
        if let Some(Object::Stream(stream)) = context.take(output) {
            return stream;
        }
    }
    let message = match (context.failure.take(), status) {
        (Some(failure), abi::EXPANSION_FAILED | abi::HOST_FAILURE) => failure,
        (_, abi::VERSION_MISMATCH) => {
            "x690-literals: the compiler bridge and the expanders were built apart".to_owned()
        }
        (_, abi::OK) => "x690-literals: the expander returned no token stream".to_owned(),
        (_, status) => format!("x690-literals: the expander failed (status {status})"),
    };
    drop(context);
    panic!("{message}");
}

enum Object {
    Released,
    Stream(TokenStream),
    Cursor(proc_macro::token_stream::IntoIter),
    Tree(TokenTree),
}

/// One expansion's handles. A handle is an index + 1 into `objects` or `spans`.
struct Context {
    objects: Vec<Object>,
    spans: Vec<Span>,
    /// Texts handed to the expander. Each `String` keeps its buffer where it is while the vector
    /// grows, so the pointers stay valid until the expansion returns.
    texts: Vec<String>,
    failure: Option<String>,
}

/// The table index of `handle`. Handle 0 wraps to an index past the end of every table.
fn index(handle: Handle) -> usize {
    (handle as usize).wrapping_sub(1)
}

impl Context {
    fn new() -> Context {
        Context {
            objects: Vec::new(),
            spans: Vec::new(),
            texts: Vec::new(),
            failure: None,
        }
    }

    fn insert(&mut self, object: Object) -> Handle {
        self.objects.push(object);
        self.objects.len() as Handle
    }

    fn object(&mut self, handle: Handle) -> Option<&mut Object> {
        self.objects.get_mut(index(handle))
    }

    fn take(&mut self, handle: Handle) -> Option<Object> {
        match std::mem::replace(self.object(handle)?, Object::Released) {
            Object::Released => None,
            object => Some(object),
        }
    }

    fn take_stream(&mut self, handle: Handle) -> Result<TokenStream, Status> {
        match self.take(handle) {
            Some(Object::Stream(stream)) => Ok(stream),
            _ => Err(abi::BAD_HANDLE),
        }
    }

    fn span_handle(&mut self, span: Span) -> Handle {
        self.spans.push(span);
        self.spans.len() as Handle
    }

    fn span(&self, handle: Handle) -> Result<Span, Status> {
        match self.spans.get(index(handle)) {
            Some(&span) => Ok(span),
            None => Err(abi::BAD_HANDLE),
        }
    }

    fn text(&mut self, text: String) -> Str {
        let view = Str {
            ptr: text.as_ptr(),
            len: text.len(),
        };
        self.texts.push(text);
        view
    }
}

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

static VTABLE: abi::Vtable = abi::Vtable {
    abi_version: abi::VERSION,
    size: std::mem::size_of::<abi::Vtable>() as u32,
    render,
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

extern "C" fn render(context: *mut c_void, stream: Handle, out: *mut Str) -> Status {
    callback(context, out, &mut |cx| match cx.object(stream) {
        Some(Object::Stream(stream)) => {
            let text = render_one_line(stream);
            Ok(cx.text(text))
        }
        _ => Err(abi::BAD_HANDLE),
    })
}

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
        // Every handle is consumed, even after a bad one, as the table promises: collecting
        // walks them all.
        let mut all_trees = true;
        let trees = handles.iter().filter_map(|&handle| match cx.take(handle) {
            Some(Object::Tree(tree)) => Some(tree),
            _ => {
                all_trees = false;
                None
            }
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

/// The stream's tokens in order on one line.
///
/// The compiler's own printing keeps the spacing of the source, which is what readers of the
/// text expect, but it is not a faithful rendering of the tokens: it wraps long output across
/// lines, and tokens that meet from different sources can come out glued together (a `rel` and
/// the `5.6` a `macro_rules!` appends print as `rel5.6`, a `3` and a `5` as `35`). So the tokens
/// are matched against that printing, every line break between two tokens becomes a space, and
/// two words (identifiers or literals) printed with nothing between them are parted by one.
/// Text inside a literal is left as it is.
fn render_one_line(stream: &TokenStream) -> String {
    let printed = print(stream);
    if !has_line_break(&printed) && !has_adjacent_words(stream) {
        // Nothing to mend: only two words can be glued, and no two follow each other.
        return printed;
    }
    match respace(stream, &printed) {
        Some(line) => line,
        None => print_flat(stream),
    }
}

/// Whether two identifiers or literals follow each other anywhere in `stream`, with no
/// punctuation or delimiter between them.
fn has_adjacent_words(stream: &TokenStream) -> bool {
    let mut pieces = Pieces::new(stream);
    let mut after_word = false;
    while let Some(piece) = pieces.next_piece() {
        let word = matches!(piece, Piece::Word(_));
        if after_word && word {
            return true;
        }
        after_word = word;
    }
    false
}

enum Piece {
    Delimiter(char),
    Punct(char, Spacing),
    /// An identifier or a literal, printed only when its text is needed.
    Word(TokenTree),
}

/// The leaves and delimiters of a stream in printing order. Walked with a stack rather than by
/// recursion: macro forwarding can nest groups deeply.
struct Pieces {
    /// The trees left at each open level, with the delimiter that closes it.
    stack: Vec<(proc_macro::token_stream::IntoIter, Option<char>)>,
}

impl Pieces {
    fn new(stream: &TokenStream) -> Pieces {
        let mut pieces = Pieces { stack: Vec::new() };
        pieces.enter(stream.clone(), None);
        pieces
    }

    /// Walks `stream` next, then the piece `close` if there is one, then what was left.
    fn enter(&mut self, stream: TokenStream, close: Option<char>) {
        self.stack.push((stream.into_iter(), close));
    }

    fn next_piece(&mut self) -> Option<Piece> {
        loop {
            let (trees, close) = self.stack.last_mut()?;
            match trees.next() {
                Some(TokenTree::Group(group)) => {
                    let (open, close) = match group.delimiter() {
                        Delimiter::Parenthesis => (Some('('), Some(')')),
                        Delimiter::Brace => (Some('{'), Some('}')),
                        Delimiter::Bracket => (Some('['), Some(']')),
                        Delimiter::None => (None, None),
                    };
                    self.enter(group.stream(), close);
                    if let Some(open) = open {
                        return Some(Piece::Delimiter(open));
                    }
                }
                Some(TokenTree::Punct(punct)) => {
                    return Some(Piece::Punct(punct.as_char(), punct.spacing()));
                }
                Some(word) => return Some(Piece::Word(word)),
                None => {
                    let close = *close;
                    self.stack.pop();
                    if let Some(close) = close {
                        return Some(Piece::Delimiter(close));
                    }
                }
            }
        }
    }
}

/// Whether `text` holds a line break. A byte search: `'\n'` is one byte in UTF-8.
fn has_line_break(text: &str) -> bool {
    text.as_bytes().contains(&b'\n')
}

/// The length of the white space that `text` starts with. The compiler parts tokens with spaces
/// and line breaks only, so looking for ASCII white space finds all of it.
fn leading_space(text: &str) -> usize {
    let bytes = text.as_bytes();
    let mut len = 0;
    while len < bytes.len() && bytes[len].is_ascii_whitespace() {
        len += 1;
    }
    len
}

/// `printed` with the white space between tokens mended as `render_one_line` describes, or
/// nothing when `printed` does not follow the tokens of `stream`.
fn respace(stream: &TokenStream, printed: &str) -> Option<String> {
    let mut line = String::with_capacity(printed.len() + 1);
    let mut rest = printed;
    let mut pieces = Pieces::new(stream);
    let mut first = true;
    let mut after_word = false;
    while let Some(piece) = pieces.next_piece() {
        let (gap, after) = rest.split_at(leading_space(rest));
        let word = matches!(piece, Piece::Word(_));
        if !first {
            if has_line_break(gap) || (gap.is_empty() && after_word && word) {
                line.push(' ');
            } else {
                line.push_str(gap);
            }
        }
        first = false;
        after_word = word;
        let mut buffer = [0; 4];
        let word_text;
        let text: &str = match &piece {
            Piece::Delimiter(c) | Piece::Punct(c, _) => c.encode_utf8(&mut buffer),
            Piece::Word(word) => {
                word_text = print(word);
                &word_text
            }
        };
        rest = after.strip_prefix(text)?;
        line.push_str(text);
    }
    if leading_space(rest) == rest.len() {
        Some(line)
    } else {
        None
    }
}

/// The tokens of `stream` separated by single spaces, joint punctuation kept together.
fn print_flat(stream: &TokenStream) -> String {
    let mut line = String::new();
    let mut pieces = Pieces::new(stream);
    let mut joined = true;
    while let Some(piece) = pieces.next_piece() {
        if !joined {
            line.push(' ');
        }
        joined = false;
        match piece {
            Piece::Delimiter(c) => line.push(c),
            Piece::Punct(c, spacing) => {
                line.push(c);
                joined = matches!(spacing, Spacing::Joint);
            }
            Piece::Word(word) => line.push_str(&print(&word)),
        }
    }
    line
}
