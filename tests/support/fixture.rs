//! Fixture sources: a snippet placed in a function, its expected error span marked in the text.

use std::fmt;

/// Encloses the expected span in a snippet; removed from the source the compiler sees.
const OPEN: char = '⟦';
const CLOSE: char = '⟧';
/// Encloses the span of the compiler's own error, for a token its lexer rejects but still hands
/// to the macro; removed as the other pair is.
const LEXER_OPEN: char = '⟨';
const LEXER_CLOSE: char = '⟩';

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
    /// Where the compiler's own error points, if the snippet marks it.
    pub lexer: Option<Range>,
}

/// `snippet` as the body of `fn f()`, with the range between its one pair of ⟦…⟧ markers and,
/// if present, the range between its one pair of ⟨…⟩ markers. The pairs may nest or overlap.
///
/// Panics when the ⟦…⟧ markers are missing, or either pair is repeated or out of order: the case
/// itself is wrong.
pub fn fixture(snippet: &str) -> Fixture {
    let mut source = String::with_capacity(BEFORE.len() + snippet.len() + AFTER.len());
    let mut at = Position { line: 1, column: 1 };
    let mut expected = Marks::default();
    let mut lexer = Marks::default();
    for c in BEFORE.chars().chain(snippet.chars()).chain(AFTER.chars()) {
        match c {
            OPEN => expected.open(at, snippet),
            CLOSE => expected.close(at, snippet),
            LEXER_OPEN => lexer.open(at, snippet),
            LEXER_CLOSE => lexer.close(at, snippet),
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
    let Some(expected) = expected.range(snippet) else {
        panic!("no {OPEN}…{CLOSE} span in {snippet:?}");
    };
    Fixture {
        source,
        expected,
        lexer: lexer.range(snippet),
    }
}

/// Where one pair of markers was found.
#[derive(Default)]
struct Marks {
    start: Option<Position>,
    end: Option<Position>,
}

impl Marks {
    fn open(&mut self, at: Position, snippet: &str) {
        if self.start.is_some() {
            panic!("markers repeated or out of order in {snippet:?}");
        }
        self.start = Some(at);
    }

    fn close(&mut self, at: Position, snippet: &str) {
        if self.start.is_none() || self.end.is_some() {
            panic!("markers repeated or out of order in {snippet:?}");
        }
        self.end = Some(at);
    }

    /// The marked range; `None` when the pair is absent, a panic when only half of it is there.
    fn range(&self, snippet: &str) -> Option<Range> {
        match (self.start, self.end) {
            (Some(start), Some(end)) => Some(Range { start, end }),
            (None, None) => None,
            _ => panic!("markers unpaired in {snippet:?}"),
        }
    }
}
