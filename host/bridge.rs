//! The Rust half of the host interface: runs the C++ expanders with the compiler's `proc_macro`
//! behind the C table of `x690_host.h`.

#[path = "abi.rs"]
pub mod abi;
#[path = "callbacks.rs"]
mod callbacks;
#[path = "context.rs"]
mod context;

use context::{Context, Object};
use proc_macro::TokenStream;
use std::ffi::c_void;
use std::{slice, str};

/// Runs one C++ expander over `input` and returns its output: the expansion, or the
/// `::core::compile_error!` of a fault in the input. A failure that is not the input's fault
/// becomes a panic, which the compiler reports as a failed expansion.
pub fn expand(expander: abi::Expander, input: TokenStream) -> TokenStream {
    let mut context = Context::new();
    let input = abi::Stream(context.insert(Object::Stream(input)));
    let host = abi::Host {
        vtable: &callbacks::VTABLE,
        context: &mut context as *mut Context as *mut c_void,
    };
    let mut output = abi::Stream(0);
    // SAFETY: `host` and `context` outlive the call, which is synchronous on this thread, and
    // every callback the expander makes gets `context` back as its only state.
    let status = unsafe { expander(&host, input, &mut output) };
    if status == abi::OK {
        if let Ok(stream) = context.take_stream(output.0) {
            return stream;
        }
    }
    let message = match (context.failure.take(), status) {
        (Some(failure), abi::EXPANSION_FAILED) => failure,
        (_, abi::VERSION_MISMATCH) => {
            "x690-literals: the compiler bridge and the expanders were built apart".to_owned()
        }
        (_, abi::OK) => "x690-literals: the expander returned no token stream".to_owned(),
        (_, status) => format!(
            "x690-literals: the expander failed ({})",
            status_name(status)
        ),
    };
    panic!("{message}");
}

/// The header's name of `status`, such as `HOST_FAILURE`.
fn status_name(status: abi::Status) -> &'static str {
    // SAFETY: the function takes any value and returns a static ASCII text.
    let name = unsafe { abi::x690_status_name(status) };
    // SAFETY: as above, `name` points to `name.len` bytes that live as long as the program.
    let bytes = unsafe { slice::from_raw_parts(name.ptr, name.len) };
    str::from_utf8(bytes).unwrap_or("UNKNOWN_STATUS")
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::panic;

    /// Outside a compiler every `proc_macro` call the callbacks make panics, which gives a real
    /// callback a real panic: the expansion must end as one failed expansion, with the panic's
    /// message, and nothing may unwind into the C++.
    #[test]
    fn panic_in_a_callback_is_one_failed_expansion() {
        for (name, expander) in abi::EXPANDERS {
            let payload =
                panic::catch_unwind(|| expand(expander, TokenStream::new())).expect_err(name);
            let message = payload
                .downcast_ref::<String>()
                .expect("the failure is reported as a message");
            assert_eq!(
                message,
                "x690-literals: the compiler failed: procedural macro API is used outside of a \
                 procedural macro"
            );
        }
    }
}
