//! Token shapes that plain source cannot write, handed to the macros of x690-literals.
//!
//! Each macro but `host_misuses!` rebuilds its input into the shape it names and expands to
//! `::x690_literals::encode_int!(..)` or `::x690_literals::encode_oid!(..)` of the result. The
//! rebuilt tokens keep spans from the input, so an error in the expansion still points at a place
//! in the caller's source.

use proc_macro::{Delimiter, Group, Literal, Span, TokenStream, TokenTree};

// The compiler's host of x690-literals itself, for `host_misuses!`; only part of it is used here.
#[allow(dead_code)]
#[path = "../../host/abi.rs"]
mod abi;
#[allow(dead_code)]
#[path = "../../host/callbacks.rs"]
mod callbacks;
#[allow(dead_code)]
#[path = "../../host/context.rs"]
mod context;
mod misuses;

/// `[(what, expected, answered), ..]`: every row of `tests/host/misuses.txt` run against the
/// compiler's host of x690-literals, in this expansion, by a core that misuses it on purpose.
#[proc_macro]
pub fn host_misuses(_: TokenStream) -> TokenStream {
    let rows = misuses::run_table(include_str!("../host/misuses.txt"));
    let mut text = String::from("[");
    for (what, expected, answered) in rows {
        text.push_str(&format!("({what:?}, {expected:?}, {answered:?}),"));
    }
    text.push(']');
    text.parse().expect("an array of string literals")
}

/// `encode_int!` of the input with every `[..]` made an invisible group spanning its `[`.
#[proc_macro]
pub fn invisible(input: TokenStream) -> TokenStream {
    encode_int(unbracket(input, Delimiter::None))
}

/// `encode_int!` of the input with every `[..]` made parentheses whose delimiters are both at
/// its `[`, as rust-analyzer forwards a `$x:expr` fragment.
#[proc_macro]
pub fn one_span_parentheses(input: TokenStream) -> TokenStream {
    encode_int(unbracket(input, Delimiter::Parenthesis))
}

/// `encode_oid!` of the input with every `[..]` made parentheses as for
/// `one_span_parentheses!`.
#[proc_macro]
pub fn one_span_parentheses_oid(input: TokenStream) -> TokenStream {
    invoke("encode_oid", unbracket(input, Delimiter::Parenthesis))
}

/// `encode_int!` of the input printed and parsed again, as a proc macro that builds its output as
/// text does: every token, parentheses included, at the call site.
#[proc_macro]
pub fn reparsed(input: TokenStream) -> TokenStream {
    invoke_as_text("encode_int", input)
}

/// `encode_oid!` of the input printed and parsed again, as for `reparsed!`.
#[proc_macro]
pub fn reparsed_oid(input: TokenStream) -> TokenStream {
    invoke_as_text("encode_oid", input)
}

/// `::x690_literals::<name>!(input)`, written out and parsed.
fn invoke_as_text(name: &str, input: TokenStream) -> TokenStream {
    format!("::x690_literals::{name}!({input})")
        .parse()
        .expect("the input's text")
}

/// `stream` with every `[..]`, however deep, made a group of `delimiter` at its `[`.
fn unbracket(stream: TokenStream, delimiter: Delimiter) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Group(group) if group.delimiter() == Delimiter::Bracket => group_at(
                delimiter,
                unbracket(group.stream(), delimiter),
                group.span_open(),
            ),
            tree => tree,
        })
        .collect()
}

/// `nested_invisible!(depth tokens..)`: `encode_int!` of the tokens inside `depth` nested
/// invisible groups. Only the outermost spans `depth`; the others are at the call site, so an
/// error placed at an inner one is told apart.
#[proc_macro]
pub fn nested_invisible(input: TokenStream) -> TokenStream {
    invoke("encode_int", nest(input))
}

/// `encode_oid!` of the tokens after `depth` inside that many nested invisible groups, spanned as
/// for `nested_invisible!`.
#[proc_macro]
pub fn nested_invisible_oid(input: TokenStream) -> TokenStream {
    invoke("encode_oid", nest(input))
}

/// The tokens after the first, a decimal depth, inside that many nested invisible groups.
fn nest(input: TokenStream) -> TokenStream {
    let mut tokens = input.into_iter();
    let Some(TokenTree::Literal(depth)) = tokens.next() else {
        panic!("expected the depth first");
    };
    let count: usize = depth
        .to_string()
        .parse()
        .expect("the depth is a decimal number");
    let mut nested: TokenStream = tokens.collect();
    for _ in 1..count {
        nested = invisible_group(nested, Span::call_site()).into();
    }
    if count > 0 {
        nested = invisible_group(nested, depth.span()).into();
    }
    nested
}

/// `encode_int!` of one literal whose own text carries the `-`: the input `n` becomes
/// `Literal::i32_unsuffixed(-n)`, and `ni64` becomes `Literal::i64_suffixed(-n)`, at the input's
/// span.
#[proc_macro]
pub fn negative_literal(input: TokenStream) -> TokenStream {
    let mut tokens = input.into_iter();
    let (Some(TokenTree::Literal(written)), None) = (tokens.next(), tokens.next()) else {
        panic!("expected one integer literal");
    };
    let text = written.to_string();
    let mut negative = match text.strip_suffix("i64") {
        Some(digits) => Literal::i64_suffixed(-digits.parse::<i64>().expect("decimal digits")),
        None => Literal::i32_unsuffixed(-text.parse::<i32>().expect("decimal digits")),
    };
    negative.set_span(written.span());
    encode_int(TokenTree::from(negative).into())
}

fn invisible_group(contents: TokenStream, span: Span) -> TokenTree {
    group_at(Delimiter::None, contents, span)
}

/// A group whose delimiters and whole are all at `span`.
fn group_at(delimiter: Delimiter, contents: TokenStream, span: Span) -> TokenTree {
    let mut group = Group::new(delimiter, contents);
    group.set_span(span);
    group.into()
}

fn encode_int(input: TokenStream) -> TokenStream {
    invoke("encode_int", input)
}

/// `::x690_literals::<name>!(input)`.
fn invoke(name: &str, input: TokenStream) -> TokenStream {
    let mut invocation: TokenStream = format!("::x690_literals::{name}!")
        .parse()
        .expect("a macro path");
    invocation.extend([TokenTree::from(Group::new(Delimiter::Parenthesis, input))]);
    invocation
}
