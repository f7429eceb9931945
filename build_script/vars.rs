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
    let underscored = target.replace(['-', '.'], "_");
    let kind = if target == host { "HOST" } else { "TARGET" };
    let mut names = Vec::new();
    names.push(format!("{var}_{target}"));
    if underscored != target {
        names.push(format!("{var}_{underscored}"));
    }
    names.push(format!("{kind}_{var}"));
    names.push(var.to_string());
    names
}

/// The C++ runtime that a target's C++ compiler links by default, to be linked when
/// `CXXSTDLIB` is unset; empty where the toolchain links it without being asked (MSVC).
pub fn default_runtime(target: &str) -> &'static str {
    let mut runtime = "stdc++";
    for part in target.split('-') {
        match part {
            "msvc" => return "",
            "apple" | "freebsd" | "openbsd" | "aix" | "ohos" => runtime = "c++",
            _ if part.starts_with("wasi") => runtime = "c++",
            _ if part.starts_with("android") => runtime = "c++_shared",
            _ => {}
        }
    }
    runtime
}

/// Whether `item` is one of the items of `list`, which `separator` separates: a component of a
/// target triple, a target feature.
pub fn listed(list: &str, separator: char, item: &str) -> bool {
    list.split(separator).any(|each| each == item)
}

/// The words of `text`, split on ASCII white space, as a `CXXFLAGS` value is read, and a `CXX`
/// or `AR` value that names no file: a word cannot hold a space.
pub fn words(text: &str) -> Vec<String> {
    text.split_ascii_whitespace().map(str::to_string).collect()
}
