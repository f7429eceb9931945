//! The declarations of `x690_host.h` in Rust, and the layouts both halves must agree on.
//!
//! Generated from the header by `python3 tools/gen_host_abi.py`: edit the header, then run
//! it (`--check` says whether this file is stale). The sizes are asserted while the crate
//! compiles; the offsets, which Rust 1.63 cannot see at compile time, by the test below. The
//! C++ half asserts the same figures, from the same reading of the header, in
//! `host/abi_layout.inc`. Each typedef of the header is a type of its own, so that a call or
//! a callback with two arguments of different kinds swapped does not build, even where both
//! are `uint32_t` in C.

use std::ffi::c_void;

pub type Context = *mut c_void;
/// Any handle, as `release` takes it.
pub type Handle = u32;

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Status(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Stream(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Tree(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Cursor(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Span(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct TreeKind(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Delimiter(pub u32);

#[repr(transparent)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Spacing(pub u32);

pub const VERSION: u32 = 2;
pub const OK: Status = Status(0);
pub const LEX_ERROR: Status = Status(1);
pub const BAD_HANDLE: Status = Status(2);
pub const BAD_ARGUMENT: Status = Status(3);
pub const HOST_FAILURE: Status = Status(4);
pub const EXPANSION_FAILED: Status = Status(5);
pub const VERSION_MISMATCH: Status = Status(6);
pub const TREE_END: TreeKind = TreeKind(0);
pub const TREE_GROUP: TreeKind = TreeKind(1);
pub const TREE_IDENT: TreeKind = TreeKind(2);
pub const TREE_PUNCT: TreeKind = TreeKind(3);
pub const TREE_LITERAL: TreeKind = TreeKind(4);
pub const DELIM_PARENTHESIS: Delimiter = Delimiter(1);
pub const DELIM_BRACE: Delimiter = Delimiter(2);
pub const DELIM_BRACKET: Delimiter = Delimiter(3);
pub const DELIM_NONE: Delimiter = Delimiter(4);
pub const SPACING_ALONE: Spacing = Spacing(0);
pub const SPACING_JOINT: Spacing = Spacing(1);

#[repr(C)]
pub struct Str {
    pub ptr: *const u8,
    pub len: usize,
}

#[repr(C)]
pub struct Token {
    pub kind: TreeKind,
    pub span: Span,
    pub delimiter: Delimiter,
    pub span_open: Span,
    pub contents: Stream,
    pub punct: u32,
    pub spacing: Spacing,
    pub text: Str,
}

#[repr(C)]
pub struct Vtable {
    pub abi_version: u32,
    pub size: u32,
    pub parse: extern "C" fn(
        context: Context,
        text: Str,
        stream: *mut Stream,
        message: *mut Str,
    ) -> Status,
    pub open: extern "C" fn(context: Context, stream: Stream, cursor: *mut Cursor) -> Status,
    pub next: extern "C" fn(context: Context, cursor: Cursor, token: *mut Token) -> Status,
    pub release: extern "C" fn(context: Context, handle: u32) -> Status,
    pub call_site: extern "C" fn(context: Context, span: *mut Span) -> Status,
    pub make_punct: extern "C" fn(
        context: Context,
        punct: u32,
        spacing: Spacing,
        span: Span,
        tree: *mut Tree,
    ) -> Status,
    pub make_ident:
        extern "C" fn(context: Context, name: Str, span: Span, tree: *mut Tree) -> Status,
    pub make_string:
        extern "C" fn(context: Context, value: Str, span: Span, tree: *mut Tree) -> Status,
    pub make_group: extern "C" fn(
        context: Context,
        delimiter: Delimiter,
        contents: Stream,
        span: Span,
        tree: *mut Tree,
    ) -> Status,
    pub make_stream: extern "C" fn(
        context: Context,
        trees: *const Tree,
        count: usize,
        stream: *mut Stream,
    ) -> Status,
    pub fail: extern "C" fn(context: Context, message: Str) -> Status,
}

#[repr(C)]
pub struct Host {
    pub vtable: *const Vtable,
    pub context: Context,
}

/// The entry point of an expander.
pub type Expander = unsafe extern "C" fn(*const Host, Stream, *mut Stream) -> Status;

extern "C" {
    pub fn x690_encode_oid(host: *const Host, input: Stream, output: *mut Stream) -> Status;
    pub fn x690_encode_int(host: *const Host, input: Stream, output: *mut Stream) -> Status;
    pub fn x690_status_name(status: Status) -> Str;
}

/// Every expander of `X690_EXPANDERS`, by its macro's name.
// Read only by tests in some builds.
#[allow(dead_code)]
pub const EXPANDERS: [(&str, Expander); 2] = [
    ("encode_oid", x690_encode_oid),
    ("encode_int", x690_encode_int),
];

#[rustfmt::skip]
const _: () = {
    use std::mem::size_of;
    assert!(cfg!(target_pointer_width = "64") || cfg!(target_pointer_width = "32"));
    assert!(size_of::<Str>() == if cfg!(target_pointer_width = "64") { 16 } else { 8 });
    assert!(size_of::<Token>() == if cfg!(target_pointer_width = "64") { 48 } else { 36 });
    assert!(size_of::<Vtable>() == if cfg!(target_pointer_width = "64") { 96 } else { 52 });
    assert!(size_of::<Host>() == if cfg!(target_pointer_width = "64") { 16 } else { 8 });
};

#[cfg(test)]
mod layout {
    use super::*;
    use std::mem::MaybeUninit;
    use std::ptr::addr_of;

    /// Each field's offset as rustc lays the struct out, against the header's at 64 / 32 bits.
    macro_rules! offsets {
        ($type:ident { $($field:ident: $p64:literal / $p32:literal,)* }) => {{
            let value = MaybeUninit::<$type>::uninit();
            let base = value.as_ptr() as usize;
            $(
                // SAFETY: the address of a field, never read.
                let at = unsafe { addr_of!((*value.as_ptr()).$field) } as usize;
                let expected = if cfg!(target_pointer_width = "64") { $p64 } else { $p32 };
                assert_eq!(at - base, expected, concat!(stringify!($type), ".", stringify!($field)));
            )*
        }};
    }

    #[test]
    #[rustfmt::skip]
    fn every_field_is_where_the_header_puts_it() {
        offsets!(Str {
            ptr: 0 / 0,
            len: 8 / 4,
        });
        offsets!(Token {
            kind: 0 / 0,
            span: 4 / 4,
            delimiter: 8 / 8,
            span_open: 12 / 12,
            contents: 16 / 16,
            punct: 20 / 20,
            spacing: 24 / 24,
            text: 32 / 28,
        });
        offsets!(Vtable {
            abi_version: 0 / 0,
            size: 4 / 4,
            parse: 8 / 8,
            open: 16 / 12,
            next: 24 / 16,
            release: 32 / 20,
            call_site: 40 / 24,
            make_punct: 48 / 28,
            make_ident: 56 / 32,
            make_string: 64 / 36,
            make_group: 72 / 40,
            make_stream: 80 / 44,
            fail: 88 / 48,
        });
        offsets!(Host {
            vtable: 0 / 0,
            context: 8 / 4,
        });
    }
}
