//! The environment variables that choose the C++ toolchain, named as the ecosystem's C and C++
//! build helpers name them, and the C++ runtime each target links by default.
//!
//! A variable `VAR` (`CXX`, `CXXFLAGS`, `AR`, `CXXSTDLIB`) for the target `T` is looked up as
//!
//! 1. `VAR_<T>`, as in `CXX_x86_64-unknown-linux-gnu`;
//! 2. `VAR_<T with every - and . made _>`, as in `CXX_thumbv8m_main_none_eabi`, since a shell
//!    cannot set the first form;
//! 3. `HOST_VAR` when the target is the machine that builds, else `TARGET_VAR`;
//! 4. `VAR`.
//!
//! A tool (`CXX`, `AR`) or `CXXSTDLIB` comes from the first of them that is set. Flags
//! (`CXXFLAGS`) are the words of every one that is set, joined the other way round: `VAR`
//! first, `VAR_<T>` last, so that where flags contradict each other the most specific wins.

/// The names `var` is looked up under for `target`, most specific first.
pub fn lookup_names(var: &str, target: &str, host: &str) -> Vec<String> {
    let underscored = replaced(target, b"-.", "_");
    let kind = if target == host { "HOST_" } else { "TARGET_" };
    let mut names = Vec::new();
    names.push(joined(var, "_", target));
    if underscored != target {
        names.push(joined(var, "_", &underscored));
    }
    names.push(joined(kind, var, ""));
    names.push(var.to_owned());
    names
}

fn joined(first: &str, second: &str, third: &str) -> String {
    let mut text = first.to_owned();
    text.push_str(second);
    text.push_str(third);
    text
}

/// The C++ runtime that a target's C++ compiler links by default, to be linked when
/// `CXXSTDLIB` is unset; empty where the toolchain links it without being asked (MSVC).
pub fn default_runtime(target: &str) -> &'static str {
    if has(target, "msvc") {
        ""
    } else if has(target, "apple")
        || has(target, "freebsd")
        || has(target, "openbsd")
        || has(target, "aix")
        || has(target, "linux-ohos")
        || has(target, "-wasi")
    {
        "c++"
    } else if has(target, "android") {
        "c++_shared"
    } else {
        "stdc++"
    }
}

/// Whether `part` is in `text`: `str::contains` brings its general searcher along.
pub fn has(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut start: usize = 0;
    while start + part.len() <= text.len() {
        if &text[start..start + part.len()] == part {
            return true;
        }
        start += 1;
    }
    false
}

/// `text` with each of the ASCII bytes `from` made `to`, byte by byte: going by `char`s is more
/// code to compile.
pub fn replaced(text: &str, from: &[u8], to: &str) -> String {
    let bytes = text.as_bytes();
    let mut out = String::new();
    let mut start: usize = 0;
    for at in 0..bytes.len() {
        let mut found = false;
        for byte in from {
            found |= bytes[at] == *byte;
        }
        if found {
            out.push_str(&text[start..at]);
            out.push_str(to);
            start = at + 1;
        }
    }
    out.push_str(&text[start..]);
    out
}

/// The words of `text`, split on ASCII white space, as a `CXX` or `CXXFLAGS` value is read: a
/// word cannot hold a space.
pub fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let bytes = text.as_bytes();
    let mut start: usize = 0;
    for at in 0..bytes.len() + 1 {
        if at == bytes.len() || bytes[at].is_ascii_whitespace() {
            if at > start {
                words.push(text[start..at].to_owned());
            }
            start = at + 1;
        }
    }
    words
}
