//! One expansion's state on the Rust side: the objects behind the handles the expander holds, the
//! spans and texts handed out, and the first failure.
//!
//! A `Context` lives on the stack of one expansion call; nothing outlives the call and nothing
//! is shared between calls.

use super::abi::{self, Handle, Status, Str};
use proc_macro::{token_stream, Span, TokenStream, TokenTree};

pub enum Object {
    Released,
    Stream(TokenStream),
    Cursor(token_stream::IntoIter),
    Tree(TokenTree),
}

/// A handle is an index + 1 into `objects` or `spans`.
pub struct Context {
    objects: Vec<Object>,
    spans: Vec<Span>,
    /// Texts handed to the expander. Each `String` keeps its buffer where it is while the vector
    /// grows, so the pointers stay valid until the expansion returns.
    texts: Vec<String>,
    pub failure: Option<String>,
}

/// The table index of `handle`. Handle 0 wraps to an index past the end of every table.
fn index(handle: Handle) -> usize {
    (handle as usize).wrapping_sub(1)
}

impl Context {
    pub fn new() -> Context {
        Context {
            objects: Vec::new(),
            spans: Vec::new(),
            texts: Vec::new(),
            failure: None,
        }
    }

    pub fn insert(&mut self, object: Object) -> Handle {
        self.objects.push(object);
        self.objects.len() as Handle
    }

    pub fn object(&mut self, handle: Handle) -> Option<&mut Object> {
        self.objects.get_mut(index(handle))
    }

    /// The live object behind `handle`, which is given back by this.
    pub fn take(&mut self, handle: Handle) -> Option<Object> {
        match std::mem::replace(self.object(handle)?, Object::Released) {
            Object::Released => None,
            object => Some(object),
        }
    }

    pub fn take_stream(&mut self, handle: Handle) -> Result<TokenStream, Status> {
        match self.take(handle) {
            Some(Object::Stream(stream)) => Ok(stream),
            _ => Err(abi::BAD_HANDLE),
        }
    }

    pub fn span_handle(&mut self, span: Span) -> Handle {
        self.spans.push(span);
        self.spans.len() as Handle
    }

    pub fn span(&self, handle: Handle) -> Result<Span, Status> {
        match self.spans.get(index(handle)) {
            Some(&span) => Ok(span),
            None => Err(abi::BAD_HANDLE),
        }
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
