//! What the library's own link is given beyond cargo's defaults.

/// Whether the link leaves out debug sections: where the profile asks for no debug information
/// (cargo's `DEBUG` is `false`, as for a dependency under the default build-override profile) and
/// the target is linked by rustc's default driver for it, a C compiler that hands `-Wl,` flags to
/// a GNU-style linker. A linker of the user's own (`RUSTC_LINKER`, which cargo sets from
/// `target.<triple>.linker`) may take no `-Wl,` at all (`rust-lld` called directly), so it is
/// given nothing. Those sections are the standard library's own, most of the library's size.
pub fn strips_debug(target: &str, debug: &str, own_linker: bool) -> bool {
    debug == "false" && !own_linker && crate::vars::listed(target, '-', "linux")
}

/// What such a link is given: no debug sections, and `-O0`, which leaves identical constant
/// strings unmerged, work that saves little here. GNU ld, gold and lld all take both flags
/// (`tests/build_link.rs` links with each).
pub const ARGS: &str = "-Wl,--strip-debug,-O0";
