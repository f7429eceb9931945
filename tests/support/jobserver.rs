//! A make-style jobserver for the build script's tests: a named pipe to put tokens in, and the
//! tokens read back from it once the build script has given them back.

use std::fs::{File, OpenOptions};
use std::io::Read;
use std::os::unix::fs::OpenOptionsExt;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::{Duration, Instant};

/// O_NONBLOCK on Linux's common architectures, which the standard library does not name.
const NONBLOCK: i32 = 0x800;

/// A fifo `jobserver` in `dir`, and an end of it held open for reading and writing, so that
/// opening it never waits for the other end and it keeps its tokens between runs.
pub fn fifo(dir: &Path) -> (PathBuf, File) {
    let fifo = dir.join("jobserver");
    let _ = std::fs::remove_file(&fifo);
    let made = Command::new("mkfifo").arg(&fifo).status().unwrap();
    assert!(made.success(), "mkfifo {}", fifo.display());
    let held = OpenOptions::new()
        .read(true)
        .write(true)
        .open(&fifo)
        .unwrap();
    (fifo, held)
}

/// The bytes in the pipe at `path` (a fifo, or `/proc/self/fd/N`), read without waiting until
/// `expected` have come or a few seconds have passed, and then whatever else is there: a token
/// never given back fails the test rather than hangs it, and one given back twice shows.
pub fn tokens_in(path: &Path, expected: usize) -> Vec<u8> {
    let mut pipe = OpenOptions::new()
        .read(true)
        .write(true)
        .custom_flags(NONBLOCK)
        .open(path)
        .unwrap();
    let deadline = Instant::now() + Duration::from_secs(5);
    let mut tokens = Vec::new();
    let mut buffer = [0u8; 64];
    while tokens.len() < expected && Instant::now() < deadline {
        match pipe.read(&mut buffer) {
            Ok(read) => tokens.extend_from_slice(&buffer[..read]),
            Err(_) => std::thread::sleep(Duration::from_millis(10)),
        }
    }
    while let Ok(read) = pipe.read(&mut buffer) {
        if read == 0 {
            break;
        }
        tokens.extend_from_slice(&buffer[..read]);
    }
    tokens
}
