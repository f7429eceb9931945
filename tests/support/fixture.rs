//! Fixture sources: a snippet placed in a function, its expected error span marked in the text.

use std::fmt;

/// Encloses the expected span in a snippet; removed from the source the compiler sees.
const OPEN: char = '⟦';
const CLOSE: char = '⟧';

const BEFORE: &str = "fn f() {\n";
const AFTER: &str = "\n}\n";

/// A place in a source as the compiler reports it: 1-based line and column, the column counted
/// in chars.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Position {
    pub line: usize,
    pub column: usize,
}

/// From `start` up to, not including, `end`.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Range {
    pub start: Position,
    pub end: Position,
}

impl fmt::Display for Range {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let Range { start, end } = self;
        write!(
            f,
            "{}:{}-{}:{}",
            start.line, start.column, end.line, end.column
        )
    }
}

pub struct Fixture {
    pub source: String,
    pub expected: Range,
}

/// `snippet` as the body of `fn f()`, with the range between its one pair of markers.
///
/// Panics when the markers are missing, repeated or out of order: the case itself is wrong.
pub fn fixture(snippet: &str) -> Fixture {
    let mut source = String::with_capacity(BEFORE.len() + snippet.len() + AFTER.len());
    let mut at = Position { line: 1, column: 1 };
    let (mut start, mut end) = (None, None);
    for c in BEFORE.chars().chain(snippet.chars()).chain(AFTER.chars()) {
        match c {
            OPEN if start.is_none() => start = Some(at),
            CLOSE if start.is_some() && end.is_none() => end = Some(at),
            OPEN | CLOSE => panic!("markers repeated or out of order in {snippet:?}"),
            '\n' => {
                source.push(c);
                at = Position {
                    line: at.line + 1,
                    column: 1,
                };
            }
            _ => {
                source.push(c);
                at.column += 1;
            }
        }
    }
    let (Some(start), Some(end)) = (start, end) else {
        panic!("no {OPEN}…{CLOSE} span in {snippet:?}");
    };
    Fixture {
        source,
        expected: Range { start, end },
    }
}
