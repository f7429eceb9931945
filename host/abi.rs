//! The declarations of `x690_host.h`, mirrored, and checked against the header.
//!
//! The sizes are asserted while this crate compiles, with the figures the C++ half asserts too.
//! Every constant, the order of the fields of each mirrored struct and the order of the table's
//! operations are compared with the text of the header by a test: Rust 1.63 cannot see a field's
//! offset at compile time, and reading the header in a constant cost every user's build 0.7 s of
//! constant evaluation. The structs derive nothing: nothing needs it, and every derived impl is
//! paid for in each build.

use std::ffi::c_void;
use std::mem::{align_of, size_of};

pub type Status = u32;
pub type Handle = u32;
pub type Context = *mut c_void;

/// Declares each constant and records it, under its name in the header, for the check below.
macro_rules! defines {
    ($($name:ident = $c_name:literal $value:literal,)*) => {
        $(pub const $name: u32 = $value;)*
        #[cfg(test)]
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
        #[cfg(test)]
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
        // Read only by the assertion below, which rustc 1.63 does not count as a use.
        #[allow(dead_code)]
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

// The figures the C++ half asserts as well (host/host.cpp).
#[allow(dead_code)] // Read only by the assertions, which rustc 1.63 does not count as a use.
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

#[cfg(test)]
mod header_check {
    use super::*;

    const HEADER: &str = include_str!("x690_host.h");

    #[test]
    fn the_mirror_matches_the_header() {
        assert!(
            defines_match(HEADER, DEFINES),
            "a constant differs from its #define in x690_host.h, or one is missing on either side"
        );
        assert!(
            fields_in_order(HEADER, Str::C_NAME, Str::FIELDS),
            "x690_str differs from x690_host.h"
        );
        assert!(
            fields_in_order(HEADER, Token::C_NAME, Token::FIELDS),
            "x690_token differs from x690_host.h"
        );
        assert!(
            fields_in_order(HEADER, Host::C_NAME, Host::FIELDS),
            "x690_host differs from x690_host.h"
        );
        assert!(
            fields_in_order(HEADER, Vtable::C_NAME, Vtable::FIELDS),
            "the operations of x690_host_vtable differ from x690_host.h, or are in another order"
        );
    }

    fn is_word_byte(byte: u8) -> bool {
        byte == b'_' || byte.is_ascii_alphanumeric()
    }

    /// Whether every `#define NAME <digits>u` of the header is in `defines` with that value, and
    /// every one of `defines` is in the header.
    fn defines_match(header: &str, defines: &[(&str, u32)]) -> bool {
        let mut seen = 0;
        for line in header.lines() {
            // `#define NAME VALUE`, perhaps with a comment after it.
            let mut words = line.split(' ');
            let (Some("#define"), Some(name), Some(value)) =
                (words.next(), words.next(), words.next())
            else {
                continue;
            };
            let Some(Ok(value)) = value.strip_suffix('u').map(str::parse::<u32>) else {
                continue;
            };
            if !defines.contains(&(name, value)) {
                return false;
            }
            seen += 1;
        }
        seen == defines.len()
    }

    /// Whether the struct `c_name` of the header declares exactly `fields`, in that order: a field
    /// is a word followed by `;`, or an operation `(*name)(`. Comments are skipped.
    fn fields_in_order(header: &str, c_name: &str, fields: &[&str]) -> bool {
        let Some(start) = header.find(&format!("typedef struct {c_name} {{")) else {
            return false;
        };
        let Some(length) = header[start..].find(&format!("\n}} {c_name};")) else {
            return false;
        };
        let mut body = String::new();
        for piece in header[start..start + length].split("/*") {
            body.push_str(piece.split_once("*/").map_or(piece, |(_, code)| code));
        }
        let bytes = body.as_bytes();
        let mut declared = Vec::new();
        let mut at = 0;
        while at < bytes.len() {
            if !is_word_byte(bytes[at]) {
                at += 1;
                continue;
            }
            let end = (at..bytes.len())
                .find(|&i| !is_word_byte(bytes[i]))
                .unwrap_or(bytes.len());
            let field = bytes.get(end) == Some(&b';');
            let operation = body[..at].ends_with("(*") && body[end..].starts_with(")(");
            if field || operation {
                declared.push(&body[at..end]);
            }
            at = end;
        }
        declared == fields
    }
}
