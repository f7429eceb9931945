//! The C functions that host/x690_host.h declares, each expander's and `x690_status_name`:
//! the Rust half calls them, so the archive must define them as machine code.
//!
//! Generated from the header by `python3 tools/gen_host_abi.py`; `--check` says whether this
//! file is stale.

pub const ENTRY_POINTS: [&str; 3] = ["x690_encode_oid", "x690_encode_int", "x690_status_name"];
