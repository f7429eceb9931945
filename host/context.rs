//! One expansion's state on the Rust side: the objects behind the handles the expander holds, the
//! spans and texts handed out, and the first failure.
//!
//! A `Context` lives on the stack of one expansion call; nothing outlives the call and nothing
//! is shared between calls.

use super::abi::{self, Handle, Status, Str};
use proc_macro::{token_stream, Span, TokenStream, TokenTree};
use std::time::{SystemTime, UNIX_EPOCH};

pub enum Object {
    Released,
    Stream(TokenStream),
    Cursor(token_stream::IntoIter),
    Tree(TokenTree),
}

/// Set in every span handle and in no object handle, so the two kinds never share a value.
const SPAN_BIT: u32 = 1 << 31;
/// An index + 1 stays below this bit, which every salt has set: `(index + 1) ^ salt` is never 0.
const SALT_BIT: u32 = 1 << 30;

/// A handle is `(index + 1) ^ salt`, with `SPAN_BIT` for an index into `spans`, else an index
/// into `objects`.
pub struct Context {
    /// Different for every expansion, so that a handle kept from an earlier one decodes to an
    /// index far outside this one's tables (all but certainly: 30 bits of the clock's
    /// nanoseconds, which move on between two expansions of one thread).
    salt: u32,
    objects: Vec<Object>,
    spans: Vec<Span>,
    /// Texts handed to the expander. Each `String` keeps its buffer where it is while the vector
    /// grows, so the pointers stay valid until the expansion returns.
    texts: Vec<String>,
    pub failure: Option<String>,
}

// The accessors are `#[inline(always)]`: a user's dev profile builds the macros unoptimized, where
// each call pays its whole prologue and epilogue; inlined, the handle arithmetic is a few
// instructions where it is used. Not `take_stream` and `take_tree`, one call per consuming
// operation: inlined into each caller they cost rustc 3.2 M instructions to compile the crate,
// for about 13 instructions an invocation.
impl Context {
    pub fn new() -> Context {
        // The clock moves on between two expansions, so this differs between them with no state
        // of ours: a counter would be global state, the address of a context repeats from one
        // expansion to the next, and std's `RandomState` keys change on every call but cost a
        // SipHash compiled into this crate unoptimized, 400 instructions an expansion.
        let salt = match SystemTime::now().duration_since(UNIX_EPOCH) {
            Ok(time) => time.subsec_nanos() ^ time.as_secs() as u32,
            Err(before) => before.duration().subsec_nanos(),
        };
        Context {
            salt: (salt & (SALT_BIT - 1)) | SALT_BIT,
            objects: Vec::new(),
            spans: Vec::new(),
            texts: Vec::new(),
            failure: None,
        }
    }

    #[inline(always)]
    fn handle(&self, length: usize, kind: u32) -> Handle {
        if length >= SALT_BIT as usize {
            too_many_handles();
        }
        (length as u32 ^ self.salt) | kind
    }

    /// The index `handle` stands for among handles of `kind`; past the end of every table when it
    /// is not one.
    #[inline(always)]
    fn index(&self, handle: Handle, kind: u32) -> usize {
        if handle & SPAN_BIT != kind {
            return usize::MAX;
        }
        ((handle & !SPAN_BIT) ^ self.salt).wrapping_sub(1) as usize
    }

    #[inline(always)]
    pub fn insert(&mut self, object: Object) -> Handle {
        self.objects.push(object);
        self.handle(self.objects.len(), 0)
    }

    #[inline(always)]
    pub fn object(&mut self, handle: Handle) -> Option<&mut Object> {
        let index = self.index(handle, 0);
        self.objects.get_mut(index)
    }

    /// The live object behind `handle`, which is given back by this.
    #[inline(always)]
    pub fn take(&mut self, handle: Handle) -> Option<Object> {
        match std::mem::replace(self.object(handle)?, Object::Released) {
            Object::Released => None,
            object => Some(object),
        }
    }

    /// The stream behind `handle`, given back by this; anything else behind it stays as it is.
    pub fn take_stream(&mut self, handle: Handle) -> Result<TokenStream, Status> {
        match self.object(handle) {
            Some(slot) => match std::mem::replace(slot, Object::Released) {
                Object::Stream(stream) => Ok(stream),
                other => {
                    *slot = other;
                    Err(abi::BAD_HANDLE)
                }
            },
            None => Err(abi::BAD_HANDLE),
        }
    }

    /// The tree behind `handle`, given back by this; anything else behind it stays as it is.
    pub fn take_tree(&mut self, handle: Handle) -> Option<TokenTree> {
        match self.object(handle) {
            Some(slot) => match std::mem::replace(slot, Object::Released) {
                Object::Tree(tree) => Some(tree),
                other => {
                    *slot = other;
                    None
                }
            },
            None => None,
        }
    }

    #[inline(always)]
    pub fn span_handle(&mut self, span: Span) -> Handle {
        self.spans.push(span);
        self.handle(self.spans.len(), SPAN_BIT)
    }

    #[inline(always)]
    pub fn span(&self, handle: Handle) -> Result<Span, Status> {
        match self.spans.get(self.index(handle, SPAN_BIT)) {
            Some(&span) => Ok(span),
            None => Err(abi::BAD_HANDLE),
        }
    }

    /// How many handles this expansion has made, spans included.
    #[allow(dead_code)] // read only by the misuse runner of tests/macros
    pub fn handles_made(&self) -> usize {
        self.objects.len() + self.spans.len()
    }

    /// Keeps `text` until the expansion returns and hands out a view of it.
    pub fn text(&mut self, text: String) -> Str {
        let view = Str {
            ptr: text.as_ptr(),
            len: text.len(),
        };
        self.texts.push(text);
        view
    }
}

/// A panic here is caught by the callback's guard and ends the expansion as a failure of the
/// host: a billion tokens in one expansion cannot be told apart by 30 bits. Out of line, so that
/// the panic's formatting is not copied into every inlined `insert` and `span_handle`.
#[cold]
#[inline(never)]
fn too_many_handles() -> ! {
    panic!("too many handles for one expansion")
}
