//! The declarations of `x690_host.h`, mirrored, and checked against the header at compile time.
//!
//! Every constant, the order of the fields of each mirrored struct and the order of the table's
//! operations are compared with the text of the header while this crate compiles, and the sizes
//! with the figures the C++ half asserts too: a change to one side alone stops the build. The
//! structs derive nothing: nothing needs it, and every derived impl is paid for in each build.

use std::ffi::c_void;
use std::mem::{align_of, size_of};

pub type Status = u32;
pub type Handle = u32;
pub type Context = *mut c_void;

/// Declares each constant and records it, under its name in the header, for the check below.
macro_rules! defines {
    ($($name:ident = $c_name:literal $value:literal,)*) => {
        $(pub const $name: u32 = $value;)*
        #[allow(dead_code)] // See `header_check`.
        const DEFINES: &[(&str, u32)] = &[$(($c_name, $value)),*];
    };
}

defines! {
    VERSION = "X690_HOST_ABI_VERSION" 2,
    OK = "X690_OK" 0,
    LEX_ERROR = "X690_LEX_ERROR" 1,
    BAD_HANDLE = "X690_BAD_HANDLE" 2,
    BAD_ARGUMENT = "X690_BAD_ARGUMENT" 3,
    HOST_FAILURE = "X690_HOST_FAILURE" 4,
    EXPANSION_FAILED = "X690_EXPANSION_FAILED" 5,
    VERSION_MISMATCH = "X690_VERSION_MISMATCH" 6,
    TREE_END = "X690_TREE_END" 0,
    TREE_GROUP = "X690_TREE_GROUP" 1,
    TREE_IDENT = "X690_TREE_IDENT" 2,
    TREE_PUNCT = "X690_TREE_PUNCT" 3,
    TREE_LITERAL = "X690_TREE_LITERAL" 4,
    DELIM_PARENTHESIS = "X690_DELIM_PARENTHESIS" 1,
    DELIM_BRACE = "X690_DELIM_BRACE" 2,
    DELIM_BRACKET = "X690_DELIM_BRACKET" 3,
    DELIM_NONE = "X690_DELIM_NONE" 4,
    SPACING_ALONE = "X690_SPACING_ALONE" 0,
    SPACING_JOINT = "X690_SPACING_JOINT" 1,
}

/// A `#[repr(C)]` struct, with the names of its fields in order for the check below.
macro_rules! mirror {
    ($(#[$meta:meta])* struct $name:ident = $c_name:literal { $($field:ident: $type:ty,)* }) => {
        $(#[$meta])*
        #[repr(C)]
        pub struct $name {
            $(pub $field: $type,)*
        }
        #[allow(dead_code)] // See `header_check`.
        impl $name {
            const C_NAME: &'static str = $c_name;
            const FIELDS: &'static [&'static str] = &[$(stringify!($field)),*];
        }
    };
}

mirror! {
    struct Str = "x690_str" {
        ptr: *const u8,
        len: usize,
    }
}

mirror! {
    struct Token = "x690_token" {
        kind: u32,
        span: Handle,
        delimiter: u32,
        span_open: Handle,
        contents: Handle,
        punct: u32,
        spacing: u32,
        text: Str,
    }
}

mirror! {
    struct Host = "x690_host" {
        vtable: *const Vtable,
        context: Context,
    }
}

/// The table: its two version words, then the operations in the header's order.
macro_rules! vtable {
    ($($operation:ident: fn($($argument:ty),*),)*) => {
        mirror! {
            struct Vtable = "x690_host_vtable" {
                abi_version: u32,
                size: u32,
                $($operation: extern "C" fn(Context, $($argument),*) -> Status,)*
            }
        }
        #[allow(dead_code)] // See `header_check`.
        const OPERATION_COUNT: usize = [$(stringify!($operation)),*].len();
    };
}

vtable! {
    parse: fn(Str, *mut Handle, *mut Str),
    open: fn(Handle, *mut Handle),
    next: fn(Handle, *mut Token),
    release: fn(Handle),
    call_site: fn(*mut Handle),
    make_punct: fn(u32, u32, Handle, *mut Handle),
    make_ident: fn(Str, Handle, *mut Handle),
    make_string: fn(Str, Handle, *mut Handle),
    make_group: fn(u32, Handle, Handle, *mut Handle),
    make_stream: fn(*const Handle, usize, *mut Handle),
    fail: fn(Str),
}

pub type Expander = unsafe extern "C" fn(*const Host, Handle, *mut Handle) -> Status;

extern "C" {
    pub fn x690_encode_oid(host: *const Host, input: Handle, output: *mut Handle) -> Status;
    pub fn x690_encode_int(host: *const Host, input: Handle, output: *mut Handle) -> Status;
    pub fn x690_status_name(status: Status) -> Str;
}

/// The compile-time checks. Everything here is read only by `const _` items, which rustc 1.63
/// does not count as a use: without the `allow` that compiler would call it all dead code.
#[allow(dead_code)]
mod header_check {
    use super::*;

    const HEADER: &str = include_str!("x690_host.h");

    // The figures the C++ half asserts as well (host/host.cpp).
    const fn round_up(size: usize, align: usize) -> usize {
        (size + align - 1) / align * align
    }
    const _: () = assert!(size_of::<Str>() == 2 * size_of::<usize>());
    const _: () = assert!(
        size_of::<Token>() == round_up(7 * 4, align_of::<Str>()) + size_of::<Str>(),
        "x690_token: seven 32-bit words, then the text"
    );
    const _: () = assert!(size_of::<Host>() == 2 * size_of::<usize>());
    const _: () = assert!(
        size_of::<Vtable>() == 2 * 4 + OPERATION_COUNT * size_of::<usize>(),
        "x690_host_vtable: the version words, then nothing but the operations"
    );

    // The text of the header, compared with the declarations above.
    const _: () = assert!(
        defines_match(HEADER.as_bytes(), DEFINES),
        "a constant differs from its #define in x690_host.h, or one is missing on either side"
    );
    const _: () = assert!(
        fields_in_order(HEADER.as_bytes(), Str::C_NAME, Str::FIELDS),
        "x690_str differs from x690_host.h"
    );
    const _: () = assert!(
        fields_in_order(HEADER.as_bytes(), Token::C_NAME, Token::FIELDS),
        "x690_token differs from x690_host.h"
    );
    const _: () = assert!(
        fields_in_order(HEADER.as_bytes(), Host::C_NAME, Host::FIELDS),
        "x690_host differs from x690_host.h"
    );
    const _: () = assert!(
        fields_in_order(HEADER.as_bytes(), Vtable::C_NAME, Vtable::FIELDS),
        "the operations of x690_host_vtable differ from x690_host.h, or are in another order"
    );

    /// Whether `text[at..]` starts with `prefix`.
    const fn starts_with(text: &[u8], at: usize, prefix: &[u8]) -> bool {
        if at + prefix.len() > text.len() {
            return false;
        }
        let mut i = 0;
        while i < prefix.len() {
            if text[at + i] != prefix[i] {
                return false;
            }
            i += 1;
        }
        true
    }

    /// Where `needle` first stands in `text` at or after `from`; `text.len()` if nowhere.
    const fn find(text: &[u8], needle: &[u8], from: usize) -> usize {
        let mut at = from;
        while at + needle.len() <= text.len() {
            if starts_with(text, at, needle) {
                return at;
            }
            at += 1;
        }
        text.len()
    }

    const fn is_word_byte(byte: u8) -> bool {
        byte == b'_' || byte.is_ascii_alphanumeric()
    }

    /// The end of the word that starts at `at`.
    const fn word_end(text: &[u8], at: usize) -> usize {
        let mut end = at;
        while end < text.len() && is_word_byte(text[end]) {
            end += 1;
        }
        end
    }

    const fn same(text: &[u8], start: usize, end: usize, name: &str) -> bool {
        end - start == name.len() && starts_with(text, start, name.as_bytes())
    }

    /// Whether every `#define NAME <digits>u` of the header is in `defines` with that value, and
    /// every one of `defines` is in the header.
    const fn defines_match(header: &[u8], defines: &[(&str, u32)]) -> bool {
        let mut seen = 0;
        let mut at = find(header, b"#define ", 0);
        while at < header.len() {
            let name_start = at + b"#define ".len();
            let name_end = word_end(header, name_start);
            // A numeric define: one space, decimal digits, then `u`.
            let mut digits_end = name_end + 1;
            let mut value: u64 = 0;
            while digits_end < header.len() && header[digits_end].is_ascii_digit() {
                value = value * 10 + (header[digits_end] - b'0') as u64;
                digits_end += 1;
            }
            let numeric = name_end < header.len()
                && header[name_end] == b' '
                && digits_end > name_end + 1
                && digits_end < header.len()
                && header[digits_end] == b'u';
            if numeric {
                let mut found = false;
                let mut i = 0;
                while i < defines.len() {
                    if same(header, name_start, name_end, defines[i].0) {
                        if defines[i].1 as u64 != value {
                            return false;
                        }
                        found = true;
                    }
                    i += 1;
                }
                if !found {
                    return false;
                }
                seen += 1;
            }
            at = find(header, b"#define ", name_end);
        }
        seen == defines.len()
    }

    /// Whether the struct `c_name` of the header declares exactly `fields`, in that order: a field
    /// is a word followed by `;`, or an operation `(*name)(`.
    const fn fields_in_order(header: &[u8], c_name: &str, fields: &[&str]) -> bool {
        // `typedef struct NAME {` ... `} NAME;`
        let mut start = find(header, b"typedef struct ", 0);
        while start < header.len() {
            let name_start = start + b"typedef struct ".len();
            let name_end = word_end(header, name_start);
            if same(header, name_start, name_end, c_name) && starts_with(header, name_end, b" {") {
                break;
            }
            start = find(header, b"typedef struct ", name_end);
        }
        let end = find(header, b"\n}", start);
        if end == header.len() {
            return false;
        }
        let mut field = 0;
        let mut at = start;
        let mut in_comment = false;
        while at < end {
            if starts_with(header, at, b"/*") {
                in_comment = true;
            } else if starts_with(header, at, b"*/") {
                in_comment = false;
            } else if !in_comment
                && is_word_byte(header[at])
                && at > 0
                && !is_word_byte(header[at - 1])
            {
                let word = word_end(header, at);
                let declared = (word < end && header[word] == b';')
                    || (at >= 2 && header[at - 2] == b'(' && header[at - 1] == b'*');
                if declared {
                    if field == fields.len() || !same(header, at, word, fields[field]) {
                        return false;
                    }
                    field += 1;
                }
                at = word;
                continue;
            }
            at += 1;
        }
        field == fields.len()
    }
}
