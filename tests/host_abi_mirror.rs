//! The files generated from host/x690_host.h (the Rust mirror, the C++ layouts, the lists of
//! expanders and entry points) are what the header gives today.

use std::process::Command;

#[test]
fn the_generated_files_match_the_header() {
    let output = Command::new("python3")
        .args(["tools/gen_host_abi.py", "--check"])
        .current_dir(env!("CARGO_MANIFEST_DIR"))
        .output()
        .expect("python3 runs tools/gen_host_abi.py");
    assert!(
        output.status.success(),
        "python3 tools/gen_host_abi.py --check: {}\n{}{}",
        output.status,
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    );
}
