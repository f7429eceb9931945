//! The macros of `X690_EXPANDERS` in host/x690_host.h, for the suites that cover each one.
//!
//! Generated from the header by `python3 tools/gen_host_abi.py`; `--check` says whether this
//! file is stale.

pub const MACROS: [&str; 2] = ["encode_oid", "encode_int"];
