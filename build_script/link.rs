//! What the library's own link is given beyond cargo's defaults.

/// Whether the link leaves out debug sections: where the profile asks for no debug information
/// (cargo's `DEBUG` is `false`, as for a dependency under the default build-override profile) and
/// the target is linked by a GNU-style linker, which takes `--strip-debug`. Those sections are
/// the standard library's own, nine tenths of the library's 5.4 MB; writing them is a ninth of
/// the instructions rustc spends on the library.
pub fn strips_debug(target: &str, debug: &str) -> bool {
    let target = target.as_bytes();
    let mut at = 0;
    while debug == "false" && at < target.len() {
        if target[at..].starts_with(b"-linux-") {
            return true;
        }
        at += 1;
    }
    false
}
