//! Token trees in the editor server's flat form: groups breadth-first, each kind of leaf in an
//! array of its own, every span an index into a table the request carries beside the tree.

use super::json::Json;
use super::json_writer::{numbers, strings};
use std::collections::VecDeque;

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Delimiter {
    Invisible = 0,
    Parenthesis = 1,
    Brace = 2,
    Bracket = 3,
}

// The literal kinds the flat form numbers, as far as these tests write or read them.
pub const INTEGER: u32 = 3;
pub const FLOAT: u32 = 4;
pub const STRING: u32 = 5;

/// Written where a literal has no suffix.
const NO_SUFFIX: u32 = u32::MAX;

#[derive(Debug, Clone, PartialEq, Eq)]
pub enum Tree {
    Group(Group),
    /// A literal's text without its suffix; a string's without its quotes.
    Literal {
        span: u32,
        kind: u32,
        text: String,
        suffix: Option<String>,
    },
    Punct {
        span: u32,
        ch: char,
        joint: bool,
    },
    /// A raw identifier's text starts with `r#`, as the compiler prints it.
    Ident {
        span: u32,
        text: String,
    },
}

#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Group {
    pub delimiter: Delimiter,
    pub open: u32,
    pub close: u32,
    pub trees: Vec<Tree>,
}

/// `root` as the JSON object of the flat form.
pub fn to_json(root: &Group) -> String {
    let mut flat = Flat::default();
    let mut queue = VecDeque::from([(0, root)]);
    flat.subtree.extend([0; 5]);
    // Breadth-first: a group's children take consecutive entries, and a group is numbered when
    // it is met as a child, its own children written when its turn in the queue comes.
    while let Some((index, group)) = queue.pop_front() {
        let first = flat.token_tree.len() as u32;
        let end = first + group.trees.len() as u32;
        flat.subtree[5 * index..5 * index + 5].copy_from_slice(&[
            group.open,
            group.close,
            group.delimiter as u32,
            first,
            end,
        ]);
        for tree in &group.trees {
            let entry = match tree {
                Tree::Group(child) => {
                    let child_index = flat.subtree.len() / 5;
                    flat.subtree.extend([0; 5]);
                    queue.push_back((child_index, child));
                    child_index << 2
                }
                Tree::Literal {
                    span,
                    kind,
                    text,
                    suffix,
                } => {
                    let text = flat.text(text);
                    let suffix = suffix
                        .as_ref()
                        .map_or(NO_SUFFIX, |suffix| flat.text(suffix));
                    flat.literal.extend([*span, text, *kind, suffix]);
                    (flat.literal.len() / 4 - 1) << 2 | 1
                }
                Tree::Punct { span, ch, joint } => {
                    flat.punct.extend([*span, *ch as u32, u32::from(*joint)]);
                    (flat.punct.len() / 3 - 1) << 2 | 2
                }
                Tree::Ident { span, text } => {
                    let (text, raw) = match text.strip_prefix("r#") {
                        Some(name) => (name, 1),
                        None => (text.as_str(), 0),
                    };
                    let text = flat.text(text);
                    flat.ident.extend([*span, text, raw]);
                    (flat.ident.len() / 3 - 1) << 2 | 3
                }
            };
            flat.token_tree.push(entry as u32);
        }
    }
    format!(
        r#"{{"subtree":{},"literal":{},"punct":{},"ident":{},"token_tree":{},"text":{}}}"#,
        numbers(&flat.subtree),
        numbers(&flat.literal),
        numbers(&flat.punct),
        numbers(&flat.ident),
        numbers(&flat.token_tree),
        strings(&flat.text),
    )
}

#[derive(Default)]
struct Flat {
    subtree: Vec<u32>,
    literal: Vec<u32>,
    punct: Vec<u32>,
    ident: Vec<u32>,
    token_tree: Vec<u32>,
    text: Vec<String>,
}

impl Flat {
    fn text(&mut self, text: &str) -> u32 {
        self.text.push(text.to_owned());
        self.text.len() as u32 - 1
    }
}

/// The tree of a flat-form JSON object: subtree 0 and everything under it.
pub fn from_json(json: &Json) -> Result<Group, String> {
    let array = |name: &str| -> Result<Vec<u32>, String> {
        json.get(name)
            .elements()
            .iter()
            .map(|number| {
                number
                    .as_usize()
                    .and_then(|number| u32::try_from(number).ok())
                    .ok_or_else(|| format!("`{name}` holds {number:?}, not a u32"))
            })
            .collect()
    };
    let text = json
        .get("text")
        .elements()
        .iter()
        .map(|text| text.as_str().map(str::to_owned))
        .collect::<Option<Vec<_>>>()
        .ok_or("`text` holds a non-string")?;
    let flat = Flat {
        subtree: array("subtree")?,
        literal: array("literal")?,
        punct: array("punct")?,
        ident: array("ident")?,
        token_tree: array("token_tree")?,
        text,
    };
    flat.group(0, 0)
}

/// Deeper than any answer these tests expect; a cycle of subtrees would otherwise never end.
const MAX_DEPTH: usize = 64;

impl Flat {
    fn group(&self, index: usize, depth: usize) -> Result<Group, String> {
        let entry = self
            .subtree
            .get(5 * index..5 * index + 5)
            .filter(|_| depth < MAX_DEPTH)
            .ok_or_else(|| format!("no subtree {index} at depth {depth}"))?;
        let delimiter = match entry[2] {
            0 => Delimiter::Invisible,
            1 => Delimiter::Parenthesis,
            2 => Delimiter::Brace,
            3 => Delimiter::Bracket,
            kind => return Err(format!("subtree {index} has delimiter kind {kind}")),
        };
        let children = self
            .token_tree
            .get(entry[3] as usize..entry[4] as usize)
            .ok_or_else(|| format!("subtree {index} has children {}..{}", entry[3], entry[4]))?;
        let trees = children
            .iter()
            .map(|&child| self.tree(child, depth))
            .collect::<Result<_, _>>()?;
        Ok(Group {
            delimiter,
            open: entry[0],
            close: entry[1],
            trees,
        })
    }

    fn tree(&self, child: u32, depth: usize) -> Result<Tree, String> {
        let index = (child >> 2) as usize;
        let leaf = |array: &[u32], width: usize, kind: &str| {
            array
                .get(width * index..width * index + width)
                .map(<[u32]>::to_vec)
                .ok_or_else(|| format!("no {kind} {index}"))
        };
        let text = |at: u32| {
            self.text
                .get(at as usize)
                .cloned()
                .ok_or_else(|| format!("no text {at}"))
        };
        Ok(match child & 3 {
            0 => Tree::Group(self.group(index, depth + 1)?),
            1 => {
                let entry = leaf(&self.literal, 4, "literal")?;
                Tree::Literal {
                    span: entry[0],
                    text: text(entry[1])?,
                    kind: entry[2],
                    suffix: match entry[3] {
                        NO_SUFFIX => None,
                        at => Some(text(at)?),
                    },
                }
            }
            2 => {
                let entry = leaf(&self.punct, 3, "punct")?;
                Tree::Punct {
                    span: entry[0],
                    ch: char::from_u32(entry[1]).ok_or_else(|| format!("punct {}", entry[1]))?,
                    joint: entry[2] == 1,
                }
            }
            _ => {
                let entry = leaf(&self.ident, 3, "ident")?;
                let name = text(entry[1])?;
                Tree::Ident {
                    span: entry[0],
                    text: if entry[2] == 1 {
                        format!("r#{name}")
                    } else {
                        name
                    },
                }
            }
        })
    }
}
