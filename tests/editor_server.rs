//! One table of both macros' inputs, expanded by the compiler and by the proc-macro server the
//! editor runs them in, in a crate of each edition: each input gives the same octets, or the same
//! error at the same token, in both.

mod support;

/// The editor's side, which only this test speaks to: a client of its proc-macro server and the
/// token trees that server reads and writes.
#[path = "support"]
mod editor {
    // The server answers in JSON and is found beside the macros' builds, as the compiler's side
    // of the harness reads and finds them.
    use crate::support::{json, rustc};

    pub mod flat_tree;
    mod json_writer;
    #[path = "editor_server.rs"]
    pub mod server;
    pub mod source_tokens;
}

use editor::flat_tree::{Delimiter, Group, Tree, INTEGER, STRING};
use editor::server::{dylib, GlobalSpans, Server, Start};
use editor::source_tokens::tokenize;
use std::fmt::Write as _;
use std::io::Write as _;
use std::path::Path;
use support::assertions::{built, check_item};
use support::messages::*;
use support::{check, error, CrateKind};

const OID: &str = "encode_oid";
const INT: &str = "encode_int";

/// `2^128 - 1`, the largest arc, in base 128: 0x83, seventeen 0xff, 0x7f.
const MAX_ARC: [u8; 19] = {
    let mut octets = [0xff; 19];
    octets[0] = 0x83;
    octets[18] = 0x7f;
    octets
};

#[derive(Debug)]
enum Expected {
    Octets(&'static [u8]),
    Error(&'static str),
}
use Expected::{Error, Octets};

/// `(edition, its number in the editor's file ids)`: every row of the table is expanded in each.
const EDITIONS: &[(&str, u32)] = &[("2015", 0), ("2018", 1), ("2021", 2), ("2024", 3)];

/// `(macro, input, expected)`. ⟦ and ⟧ enclose the token an error points at; an error with no
/// token marked points at the call site: the whole invocation for the compiler, the macro's
/// name in the editor. At a whole group marked, the compiler points at all of it and the
/// editor's server at its closing delimiter, the only span it gives a group as a whole. In the
/// editor, an error at a token has that token's range with the call site's context, so that
/// its `::core` path resolves as the macro's own tokens do, not by the edition of the source.
#[rustfmt::skip]
const CASES: &[(&str, &str, Expected)] = &[
    (OID, "1.2.840.113549", Octets(&[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d])),
    (OID, "1.2.840.113549.1.1.11", Octets(&[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b])),
    (OID, "2.16.840.1.101.3.4.2.1", Octets(&[0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01])),
    (OID, "2.5.4.3", Octets(&[0x55, 0x04, 0x03])),
    (OID, "2.39", Octets(&[0x77])),
    (OID, "0.0", Octets(&[0x00])),
    (OID, "0", Octets(&[0x00])),
    (OID, "01.002.0003", Octets(&[0x2a, 0x03])),
    (OID, "rel 8571.3.2", Octets(&[0xc2, 0x7b, 0x03, 0x02])),
    (OID, "rel 18446744073709551616", Octets(&[0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00])),
    (OID, "rel 340282366920938463463374607431768211455", Octets(&MAX_ARC)),
    (OID, "rel 0", Octets(&[0x00])),
    (OID, "rel 5", Octets(&[0x05])),
    (OID, "rel 5.6", Octets(&[0x05, 0x06])),
    // Spacing the macro cannot see, which each host prints in its own way.
    (OID, "2.5.4 .3", Octets(&[0x55, 0x04, 0x03])),
    (OID, "1.2.840 .113549", Octets(&[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d])),
    (OID, "1 . 2 . 840", Octets(&[0x2a, 0x86, 0x48])),
    (OID, "1.2.+840", Octets(&[0x2a, 0x86, 0x48])),
    (OID, "1.2.+ 840", Octets(&[0x2a, 0x86, 0x48])),
    (OID, "rel +5", Octets(&[0x05])),
    (OID, "rel +5.6", Octets(&[0x05, 0x06])),
    (OID, "3.1", Error(TOO_BIG)),
    (OID, "2.40", Error(TOO_BIG)),
    (OID, "1", Error(TOO_FEW)),
    (OID, "7", Error(TOO_FEW)),
    (OID, "", Error(UNREADABLE)),
    (OID, "rel", Error(UNREADABLE)),
    (OID, "1..2", Error(UNREADABLE)),
    (OID, "1.2.", Error(UNREADABLE)),
    (OID, "rel 1.", Error(UNREADABLE)),
    (OID, "1.2.8 40", Error(UNREADABLE)),
    (OID, "1.2.-5", Error(UNREADABLE)),
    (OID, "1.2.x", Error(UNREADABLE)),
    (OID, "1.2.0x10", Error(UNREADABLE)),
    (OID, "(1.2)", Error(UNREADABLE)),
    (OID, "\"1.2\"", Error(UNREADABLE)),
    (OID, "1.2.340282366920938463463374607431768211456", Error(UNREADABLE)),
    (INT, "0", Octets(&[])),
    (INT, "00", Octets(&[])),
    (INT, "0u8", Octets(&[])),
    (INT, "128", Octets(&[0x80])),
    (INT, "1_000_000", Octets(&[0x0f, 0x42, 0x40])),
    (INT, "0o777", Octets(&[0x01, 0xff])),
    (INT, "0b1010_1010", Octets(&[0xaa])),
    (INT, "300u8", Octets(&[0x01, 0x2c])),
    (INT, "0x10_u64", Octets(&[0x10])),
    (INT, "18446744073709551615", Octets(&[0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff])),
    (INT, "0xffff_ffff_ffff_ffff", Octets(&[0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff])),
    (INT, "", Error(NO_INPUT)),
    (INT, "⟦-⟧5", Error(NEGATIVE)),
    (INT, "⟦-⟧ 5", Error(NEGATIVE)),
    (INT, "⟦-⟧0", Error(NEGATIVE)),
    (INT, "⟦-⟧0x10", Error(NEGATIVE)),
    (INT, "⟦1.5⟧", Error(NOT_INTEGER)),
    (INT, "⟦1e3⟧", Error(NOT_INTEGER)),
    (INT, "⟦\"5\"⟧", Error(NOT_INTEGER)),
    (INT, "⟦x⟧", Error(NOT_INTEGER)),
    (INT, "⟦true⟧", Error(NOT_INTEGER)),
    (INT, "⟦-⟧", Error(NOT_INTEGER)),
    (INT, "⟦-⟧x", Error(NOT_INTEGER)),
    (INT, "⟦-⟧1.5", Error(NOT_INTEGER)),
    (INT, "⟦(⟧5)", Error(NOT_INTEGER)),
    (INT, "⟦[⟧5]", Error(NOT_INTEGER)),
    (INT, "⟦{⟧5}", Error(NOT_INTEGER)),
    (INT, "5 ⟦6⟧", Error(EXTRA)),
    (INT, "5⟦,⟧", Error(EXTRA)),
    (INT, "0x10 ⟦u8⟧", Error(EXTRA)),
    (INT, "5 ⟦(6)⟧", Error(EXTRA)),
    (INT, "⟦18446744073709551616⟧", Error(TOO_LARGE)),
    (INT, "⟦0x1_0000_0000_0000_0000⟧", Error(TOO_LARGE)),
];

/// `(macro, input, expected)` for input that reaches the macro as rust-analyzer forwards a
/// `$x:expr` fragment of more than one token: inside parentheses whose delimiters are both at the
/// fragment's span, where rustc gives an invisible group (rust-lang/rust-analyzer#18211). Each
/// expands as the compiler expands it forwarded (`tests/encode_oid.rs`, `tests/compile_fail.rs`);
/// parentheses written in the source are still a group.
#[rustfmt::skip]
const FORWARDED: &[(&str, &str, Expected)] = &[
    (OID, "2.5.4 .3", Octets(&[0x55, 0x04, 0x03])),
    (OID, "1.2.840.113549", Octets(&[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d])),
    (OID, "3.1.5", Error(TOO_BIG)),
    (OID, "(1.2).3", Error(UNREADABLE)),
    (INT, "0x0100", Octets(&[0x01, 0x00])),
    (INT, "5 ⟦+⟧ 6", Error(EXTRA)),
    // At the fragment, as the compiler points at the `$x` of an invisible group.
    (INT, "⟦x + 1⟧", Error(NOT_INTEGER)),
];

#[test]
fn editor_server_expands_the_table() {
    // Checked before the server is looked for, so that a new macro fails here on every machine.
    for name in support::expanders::MACROS {
        assert!(
            CASES.iter().any(|(listed, _, _)| *listed == name),
            "no case of the editor's table is for {name}!; write its cases"
        );
    }
    let mut server = match Server::start() {
        Ok(Start::Ready(server)) => server,
        Ok(Start::Unavailable(reason))
            if std::env::var_os("X690_REQUIRE_EDITOR_SERVER").is_some() =>
        {
            panic!(
                "no editor proc-macro server, which X690_REQUIRE_EDITOR_SERVER requires: {reason}"
            )
        }
        Ok(Start::Unavailable(reason)) => {
            // Past the test harness's capture, so that a skip shows in every run's output.
            let _ = writeln!(
                std::io::stderr(),
                "editor_server_expands_the_table skipped, no editor proc-macro server: {reason}"
            );
            return;
        }
        Err(reason) => panic!("the editor's proc-macro server failed: {reason}"),
    };
    let dylib = dylib("x690_literals");
    let macros = server
        .list_macros(&dylib)
        .unwrap_or_else(|reason| panic!("{reason}"));
    let function_like = |name: &str| (name.to_owned(), "FuncLike".to_owned());
    let listed: Vec<_> = support::expanders::MACROS.map(function_like).into();
    assert_eq!(macros, listed);

    for (table, forwarded) in [(CASES, false), (FORWARDED, true)] {
        let mut faults = Vec::new();
        for &(edition, number) in EDITIONS {
            for (row, (name, marked, expected)) in table.iter().enumerate() {
                let found = expand_in_editor(
                    &mut server,
                    &dylib,
                    number,
                    name,
                    marked,
                    forwarded,
                    expected,
                );
                if let Err(found) = found {
                    faults.push((row, edition, found));
                }
            }
        }
        assert_none("the editor's server", table, faults);
    }
}

#[test]
fn rustc_expands_the_table() {
    // In each edition the valid rows are constant assertions in one crate; each error row is a
    // case of its own.
    let mut cases = Vec::new();
    for &(edition, _) in EDITIONS {
        let kind = CrateKind {
            edition,
            no_std: false,
        };
        let mut valid = String::new();
        for (row, (name, marked, expected)) in CASES.iter().enumerate() {
            let title = format!("edition {edition}, row {row}: {name}!({marked})");
            let input = unmark(marked).0;
            match expected {
                Octets(octets) => {
                    valid.push_str(&check_item(&title, &format!("{name}!({input})"), octets));
                }
                Error(message) => {
                    let snippet = if marked.contains('⟦') {
                        format!("let _ = x690_literals::{name}!({marked});")
                    } else {
                        format!("let _ = ⟦x690_literals::{name}!({input})⟧;")
                    };
                    cases.push(error(&title, &snippet, message).in_crate(kind));
                }
            }
        }
        let title = format!("edition {edition}: the valid rows");
        cases.push(built(&title, &valid).in_crate(kind));
    }
    check("rustc_expands_the_table", cases);
}

/// Panics listing every `(row, edition, what was found)` of `faults` against the table, in row
/// order.
fn assert_none(
    host: &str,
    table: &[(&str, &str, Expected)],
    mut faults: Vec<(usize, &str, String)>,
) {
    if faults.is_empty() {
        return;
    }
    faults.sort();
    let mut report = format!(
        "{host} differs from the table in {} of its {} rows in {} editions:",
        faults.len(),
        table.len() * EDITIONS.len(),
        EDITIONS.len()
    );
    for (row, edition, found) in faults {
        let (name, marked, expected) = &table[row];
        let _ = write!(
            report,
            "\nrow {row} in edition {edition}: {name}!({marked})\n  expected: {}\n  found: {found}",
            describe(expected, marked)
        );
    }
    panic!("{report}");
}

// The spans the editor's requests carry: one file, one item every range is relative to, the
// syntax context of the source, and the three the editor makes for the expansion: its call, def
// and mixed sites.

/// File 0, with the edition's number in the bits above the file's number.
fn file(edition: u32) -> u32 {
    edition << 23
}
const ITEM: u32 = 0;
const CALL_CONTEXT: u32 = 0;
const DEF_CONTEXT: u32 = 1;
const MIXED_CONTEXT: u32 = 2;
/// The editor gives each edition's source a context of its own.
fn source_context(edition: u32) -> u32 {
    3 + edition
}

/// Expands `name!(input)` as the editor would from that source, the input `forwarded` as an
/// expression fragment (`FORWARDED`) or not; `Err` says how the answer differs from `expected`.
fn expand_in_editor(
    server: &mut Server,
    dylib: &Path,
    edition: u32,
    name: &str,
    marked: &str,
    forwarded: bool,
    expected: &Expected,
) -> Result<(), String> {
    let (input, mark) = unmark(marked);
    let source = format!("{name}!({input})");
    let name_end = name.len() as u32;
    let file = file(edition);
    let source_context = source_context(edition);
    let call_site = [file, ITEM, 0, name_end, CALL_CONTEXT];
    let mut spans = vec![
        [file, ITEM, 0, name_end, DEF_CONTEXT],
        call_site,
        [file, ITEM, 0, name_end, MIXED_CONTEXT],
    ];
    let globals = GlobalSpans {
        def_site: 0,
        call_site: 1,
        mixed_site: 2,
    };
    let mut span = |start: usize, end: usize| {
        spans.push([file, ITEM, start as u32, end as u32, source_context]);
        spans.len() as u32 - 1
    };
    // The invocation's own parentheses become the invisible group around the input.
    let open = name.len() + 1;
    let open_span = span(open, open + 1);
    let trees = tokenize(&input, open + 1, &mut span)
        .unwrap_or_else(|reason| panic!("the row {marked:?} is no input: {reason}"));
    let close_span = span(source.len() - 1, source.len());
    let trees = if forwarded {
        let fragment = span(open + 1, source.len() - 1);
        vec![Tree::Group(Group {
            delimiter: Delimiter::Parenthesis,
            open: fragment,
            close: fragment,
            trees,
        })]
    } else {
        trees
    };
    let root = Group {
        delimiter: Delimiter::Invisible,
        open: open_span,
        close: close_span,
        trees,
    };

    let answer = server
        .expand(dylib, name, &root, &globals, &spans)
        .unwrap_or_else(|reason| panic!("expanding {source}: {reason}"));
    let (output, table) = answer.map_err(|panic| format!("the macro panicked: {panic:?}"))?;
    // Where each span of the answer lies, as the table gives it back.
    let at = |span: u32| table.get(span as usize).copied();
    let place = |data: Option<[u32; 5]>| match data {
        Some(data) if data == call_site => "the call site".to_owned(),
        Some([at, ITEM, start, end, context]) if at == file && end as usize <= source.len() => {
            let resolved = match context {
                CALL_CONTEXT => "the call site's",
                context if context == source_context => "the source's",
                _ => "another",
            };
            format!(
                "`{}` at {start}..{end} in {resolved} context",
                &source[start as usize..end as usize]
            )
        }
        data => format!("the span {data:?}"),
    };
    let expected_at = match mark {
        None => call_site,
        Some((start, end)) => {
            // The server gives a group as a whole the span of its closing delimiter, without
            // joining it to the opening one: an error at a whole group points at its last
            // character there.
            let start = if is_group(&input[start..end]) {
                end - 1
            } else {
                start
            };
            let (start, end) = ((open + 1 + start) as u32, (open + 1 + end) as u32);
            [file, ITEM, start, end, CALL_CONTEXT]
        }
    };
    let trees = match output.delimiter {
        Delimiter::Invisible => output.trees,
        _ => vec![Tree::Group(output)],
    };
    match (read_octets(&trees), read_compile_error(&trees), expected) {
        (Some(octets), _, Octets(wanted)) if octets == *wanted => Ok(()),
        (Some(octets), _, _) => Err(hex(&octets)),
        (_, Some((message, start, end)), expected) => {
            let (start, end) = (at(start), at(end));
            let found = if start == end {
                format!("error {message:?} at {}", place(start))
            } else {
                format!("error {message:?} from {} to {}", place(start), place(end))
            };
            match expected {
                Error(wanted)
                    if message == *wanted && start == end && start == Some(expected_at) =>
                {
                    Ok(())
                }
                Error(_) => Err(format!("{found}, not at {}", place(Some(expected_at)))),
                Octets(_) => Err(found),
            }
        }
        (None, None, _) => Err(format!("neither octets nor an error: {trees:?}")),
    }
}

/// The octets of an array expression: `[0x2a, 0x86, ]`, or `[0]`.
fn read_octets(trees: &[Tree]) -> Option<Vec<u8>> {
    let [Tree::Group(Group {
        delimiter: Delimiter::Bracket,
        trees: elements,
        ..
    })] = trees
    else {
        return None;
    };
    let mut octets = Vec::new();
    for (index, element) in elements.iter().enumerate() {
        match element {
            Tree::Punct { ch: ',', .. } if index % 2 == 1 => {}
            Tree::Literal {
                kind: INTEGER,
                text,
                suffix: None,
                ..
            } if index % 2 == 0 => octets.push(match text.strip_prefix("0x") {
                Some(hex) => u8::from_str_radix(hex, 16).ok()?,
                None => text.parse().ok()?,
            }),
            _ => return None,
        }
    }
    Some(octets)
}

/// The message of `::core::compile_error!{"message"}`, the one span of its path and `!`, and
/// the one span of its braces and string.
fn read_compile_error(trees: &[Tree]) -> Option<(String, u32, u32)> {
    let [path @ .., Tree::Group(Group {
        delimiter: Delimiter::Brace,
        open,
        close,
        trees: message,
    })] = trees
    else {
        return None;
    };
    let [Tree::Literal {
        span,
        kind: STRING,
        text,
        suffix: None,
    }] = message.as_slice()
    else {
        return None;
    };
    let mut written = String::new();
    let mut path_spans = Vec::new();
    for tree in path {
        match tree {
            Tree::Punct { span, ch, .. } => {
                written.push(*ch);
                path_spans.push(*span);
            }
            Tree::Ident { span, text } => {
                written.push_str(text);
                path_spans.push(*span);
            }
            _ => return None,
        }
    }
    let start = *path_spans.first()?;
    let one_start = path_spans.iter().all(|&span| span == start);
    let one_end = *open == *span && *close == *span;
    (written == "::core::compile_error!" && one_start && one_end)
        .then(|| (text.clone(), start, *span))
}

/// Whether `text` is a whole delimited group, not just its opening delimiter.
fn is_group(text: &str) -> bool {
    text.len() > 1 && text.starts_with(['(', '[', '{'])
}

/// `marked` without its markers, and the byte range they enclosed.
fn unmark(marked: &str) -> (String, Option<(usize, usize)>) {
    let mut text = String::with_capacity(marked.len());
    let (mut start, mut end) = (None, None);
    for c in marked.chars() {
        match c {
            '⟦' => start = Some(text.len()),
            '⟧' => end = Some(text.len()),
            c => text.push(c),
        }
    }
    (text, start.zip(end))
}

/// What a row expects, as a report says it.
fn describe(expected: &Expected, marked: &str) -> String {
    match (expected, unmark(marked)) {
        (Octets(octets), _) => hex(octets),
        (Error(message), (_, None)) => format!("error {message:?} at the call site"),
        (Error(message), (input, Some((start, end)))) => {
            format!("error {message:?} at `{}`", &input[start..end])
        }
    }
}

/// `[0x2a, 0x86]`: octets in hex on one line, for a report.
fn hex(octets: &[u8]) -> String {
    let octets: Vec<String> = octets.iter().map(|octet| format!("{octet:#04x}")).collect();
    format!("[{}]", octets.join(", "))
}
