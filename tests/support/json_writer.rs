//! Writing the few JSON values a request needs: strings, numbers and arrays of them.

use std::fmt::Write as _;

/// `text` as a JSON string, with the characters JSON forbids raw escaped.
pub fn string(text: &str) -> String {
    let mut quoted = String::with_capacity(text.len() + 2);
    quoted.push('"');
    for c in text.chars() {
        match c {
            '"' => quoted.push_str("\\\""),
            '\\' => quoted.push_str("\\\\"),
            '\n' => quoted.push_str("\\n"),
            c if u32::from(c) < 0x20 => {
                let _ = write!(quoted, "\\u{:04x}", u32::from(c));
            }
            c => quoted.push(c),
        }
    }
    quoted.push('"');
    quoted
}

/// A JSON array of the `items`, each already written as JSON.
pub fn array<T: AsRef<str>>(items: impl IntoIterator<Item = T>) -> String {
    let mut text = String::from("[");
    for (index, item) in items.into_iter().enumerate() {
        if index > 0 {
            text.push(',');
        }
        text.push_str(item.as_ref());
    }
    text.push(']');
    text
}

pub fn numbers(values: &[u32]) -> String {
    array(values.iter().map(u32::to_string))
}

pub fn strings(texts: &[String]) -> String {
    array(texts.iter().map(|text| string(text)))
}
