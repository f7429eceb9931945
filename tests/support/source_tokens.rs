//! Macro input written as source, read into tokens the way the editor reads a file: `1.2` one
//! float literal, a suffix apart from its literal, a punctuation character joint only when
//! another one follows at once. Numbers, identifiers, punctuation, groups and string literals;
//! nothing else is needed by the inputs tested.

use super::flat_tree::{Delimiter, Group, Tree, FLOAT, INTEGER, STRING};

/// The characters of punctuation tokens.
const OPERATORS: &str = "=<>!~+-*/%^&|@.,;:#$?";

/// The tokens of `source`, each given the span `span(start, end)` makes of its byte range;
/// `offset` is added to every position, for a source that begins inside a larger one.
pub fn tokenize(
    source: &str,
    offset: usize,
    span: &mut dyn FnMut(usize, usize) -> u32,
) -> Result<Vec<Tree>, String> {
    let mut lexer = Lexer {
        text: source.as_bytes(),
        at: 0,
        offset,
        span,
    };
    lexer.trees(None)
}

struct Lexer<'a, 'b> {
    text: &'a [u8],
    at: usize,
    offset: usize,
    span: &'b mut dyn FnMut(usize, usize) -> u32,
}

impl Lexer<'_, '_> {
    fn peek(&self, ahead: usize) -> Option<u8> {
        self.text.get(self.at + ahead).copied()
    }

    fn eat_while(&mut self, accept: impl Fn(u8) -> bool) {
        while self.peek(0).map_or(false, &accept) {
            self.at += 1;
        }
    }

    fn span_from(&mut self, start: usize) -> u32 {
        (self.span)(self.offset + start, self.offset + self.at)
    }

    fn word(&self, start: usize) -> String {
        String::from_utf8_lossy(&self.text[start..self.at]).into_owned()
    }

    /// Trees up to `close`, which is consumed, or to the end of the text when there is none.
    fn trees(&mut self, close: Option<u8>) -> Result<Vec<Tree>, String> {
        let mut trees = Vec::new();
        loop {
            self.eat_while(|c| c.is_ascii_whitespace());
            let start = self.at;
            let Some(c) = self.peek(0) else {
                return match close {
                    None => Ok(trees),
                    Some(close) => Err(format!("`{}` missing at the end", close as char)),
                };
            };
            if Some(c) == close {
                return Ok(trees);
            }
            let tree = match c {
                b'(' | b'[' | b'{' => self.group(c)?,
                b'"' => self.string()?,
                b'0'..=b'9' => self.number(),
                c if is_word_start(c) => {
                    self.eat_while(is_word);
                    Tree::Ident {
                        text: self.word(start),
                        span: self.span_from(start),
                    }
                }
                c if OPERATORS.as_bytes().contains(&c) => {
                    self.at += 1;
                    Tree::Punct {
                        span: self.span_from(start),
                        ch: c as char,
                        joint: self
                            .peek(0)
                            .map_or(false, |c| OPERATORS.as_bytes().contains(&c)),
                    }
                }
                c => return Err(format!("cannot read {:?} at byte {start}", c as char)),
            };
            trees.push(tree);
        }
    }

    fn group(&mut self, open: u8) -> Result<Tree, String> {
        let (delimiter, close) = match open {
            b'(' => (Delimiter::Parenthesis, b')'),
            b'[' => (Delimiter::Bracket, b']'),
            _ => (Delimiter::Brace, b'}'),
        };
        let start = self.at;
        self.at += 1;
        let open = self.span_from(start);
        let trees = self.trees(Some(close))?;
        let start = self.at;
        self.at += 1;
        Ok(Tree::Group(Group {
            delimiter,
            open,
            close: self.span_from(start),
            trees,
        }))
    }

    /// A string literal, its text the characters between the quotes as written.
    fn string(&mut self) -> Result<Tree, String> {
        let start = self.at;
        self.at += 1;
        loop {
            match self.peek(0) {
                None => return Err(format!("unterminated string at byte {start}")),
                Some(b'\\') => self.at += 2,
                Some(b'"') => break,
                Some(_) => self.at += 1,
            }
        }
        let text = String::from_utf8_lossy(&self.text[start + 1..self.at]).into_owned();
        self.at += 1;
        Ok(Tree::Literal {
            span: self.span_from(start),
            kind: STRING,
            text,
            suffix: None,
        })
    }

    /// An integer or float literal as the compiler's lexer splits numbers: a `.` continues a
    /// decimal number unless another `.` or a word follows it, so `1.2.840` is `1.2`, `.`,
    /// `840`, and `1.` at the end is a float.
    fn number(&mut self) -> Tree {
        let start = self.at;
        let mut kind = INTEGER;
        match (self.peek(0), self.peek(1)) {
            (Some(b'0'), Some(b'x')) => {
                self.at += 2;
                self.eat_while(|c| c.is_ascii_hexdigit() || c == b'_');
            }
            (Some(b'0'), Some(b'o' | b'b')) => {
                self.at += 2;
                self.eat_while(|c| c.is_ascii_digit() || c == b'_');
            }
            _ => {
                self.eat_while(|c| c.is_ascii_digit() || c == b'_');
                let dot_continues = self.peek(0) == Some(b'.')
                    && !matches!(self.peek(1), Some(c) if c == b'.' || is_word_start(c));
                if dot_continues {
                    kind = FLOAT;
                    self.at += 1;
                    self.eat_while(|c| c.is_ascii_digit() || c == b'_');
                }
                if self.exponent_follows() {
                    kind = FLOAT;
                    self.at += 1;
                    if matches!(self.peek(0), Some(b'+' | b'-')) {
                        self.at += 1;
                    }
                    self.eat_while(|c| c.is_ascii_digit() || c == b'_');
                }
            }
        }
        let text = self.word(start);
        let suffix_start = self.at;
        self.eat_while(is_word);
        let suffix = (self.at > suffix_start).then(|| self.word(suffix_start));
        Tree::Literal {
            span: self.span_from(start),
            kind,
            text,
            suffix,
        }
    }

    fn exponent_follows(&self) -> bool {
        let digit_at = |ahead| matches!(self.peek(ahead), Some(b'0'..=b'9'));
        matches!(self.peek(0), Some(b'e' | b'E'))
            && (digit_at(1) || (matches!(self.peek(1), Some(b'+' | b'-')) && digit_at(2)))
    }
}

fn is_word_start(c: u8) -> bool {
    c == b'_' || c.is_ascii_alphabetic()
}

fn is_word(c: u8) -> bool {
    c == b'_' || c.is_ascii_alphanumeric()
}
