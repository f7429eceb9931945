//! The share of cargo's job limit that the build script may use: the one job it runs as, and one
//! more for each token it takes from the jobserver that cargo names in `CARGO_MAKEFLAGS`.
//!
//! Tokens are taken without waiting, and nothing is left half read when the script ends: the
//! jobserver's pipe is opened anew, non-blocking, for this process alone, so that the pipe other
//! processes share keeps its flags. That is possible for a named pipe (`fifo:PATH`) on the Unix
//! systems named below, and for a pipe passed as descriptors on Linux, through `/proc/self/fd`.
//! Elsewhere (Windows' semaphore, pipes on macOS and the BSDs) there are no tokens to take and
//! `is_open` is false.

use std::fs::File;
use std::io::{Read, Write};

/// Where a make-style jobserver is, from `MAKEFLAGS`-style text.
pub enum Jobserver {
    /// `--jobserver-auth=R,W` (or the older `--jobserver-fds=R,W`): the pipe's reading end.
    Descriptor(String),
    /// `--jobserver-auth=fifo:PATH`: a named pipe.
    Fifo(String),
}

/// The jobserver `flags` name; the last one given counts, as in make.
pub fn jobserver(flags: &str) -> Option<Jobserver> {
    let mut value = None;
    for word in flags.split_ascii_whitespace() {
        for prefix in ["--jobserver-auth=", "--jobserver-fds="] {
            if let Some(auth) = word.strip_prefix(prefix) {
                value = Some(auth);
            }
        }
    }
    let value = value?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return if path.is_empty() {
            None
        } else {
            Some(Jobserver::Fifo(path.to_string()))
        };
    }
    let (read, write) = value.split_once(',')?;
    if is_number(read) && is_number(write) {
        Some(Jobserver::Descriptor(read.to_string()))
    } else {
        None
    }
}

fn is_number(text: &str) -> bool {
    for byte in text.bytes() {
        if !byte.is_ascii_digit() {
            return false;
        }
    }
    !text.is_empty()
}

/// The tokens this process holds beyond its implicit one.
pub struct Tokens {
    pipe: Option<File>,
    held: Vec<u8>,
}

impl Tokens {
    /// The jobserver of `CARGO_MAKEFLAGS` (empty when unset), where it can be read without
    /// waiting.
    pub fn from_flags(flags: &str) -> Tokens {
        Tokens {
            pipe: jobserver(flags).and_then(open),
            held: Vec::new(),
        }
    }

    pub fn is_open(&self) -> bool {
        self.pipe.is_some()
    }

    pub fn held(&self) -> usize {
        self.held.len()
    }

    /// Takes one more token if one is free now.
    pub fn take(&mut self) -> bool {
        let mut token = [0u8];
        let pipe = match &mut self.pipe {
            Some(pipe) => pipe,
            None => return false,
        };
        // None free now reads as an error (`WouldBlock`), a closed jobserver as 0 bytes.
        if let Ok(1) = pipe.read(&mut token) {
            self.held.push(token[0]);
            true
        } else {
            false
        }
    }

    /// Gives back one token. A pipe of tokens is never full, so this does not wait, and a write
    /// of one byte to a pipe is whole or nothing.
    pub fn give_back(&mut self) {
        if let (Some(token), Some(pipe)) = (self.held.pop(), &mut self.pipe) {
            let _ = pipe.write(&[token]);
        }
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        while !self.held.is_empty() {
            self.give_back();
        }
    }
}

#[cfg(unix)]
fn open(jobserver: Jobserver) -> Option<File> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    let path = match jobserver {
        Jobserver::Fifo(path) => path,
        // A new open file description of the same pipe, whose flags are this process's own.
        Jobserver::Descriptor(read) if cfg!(any(target_os = "linux", target_os = "android")) => {
            format!("/proc/self/fd/{read}")
        }
        Jobserver::Descriptor(_) => return None,
    };
    // A descriptor that was not passed on may be open as something else, or not at all.
    if NONBLOCK == 0 || !std::fs::metadata(&path).ok()?.file_type().is_fifo() {
        return None;
    }
    std::fs::OpenOptions::new()
        .read(true)
        .write(true)
        .custom_flags(NONBLOCK)
        .open(&path)
        .ok()
}

#[cfg(not(unix))]
fn open(_: Jobserver) -> Option<File> {
    None
}

// O_NONBLOCK, which the standard library does not name.
#[cfg(all(
    any(target_os = "linux", target_os = "android"),
    any(target_arch = "mips", target_arch = "mips64")
))]
const NONBLOCK: i32 = 0x80;
#[cfg(all(
    any(target_os = "linux", target_os = "android"),
    any(target_arch = "sparc", target_arch = "sparc64")
))]
const NONBLOCK: i32 = 0x4000;
#[cfg(all(
    any(target_os = "linux", target_os = "android"),
    not(any(
        target_arch = "mips",
        target_arch = "mips64",
        target_arch = "sparc",
        target_arch = "sparc64"
    ))
))]
const NONBLOCK: i32 = 0x800;
#[cfg(any(
    target_os = "macos",
    target_os = "ios",
    target_os = "freebsd",
    target_os = "openbsd",
    target_os = "netbsd",
    target_os = "dragonfly"
))]
const NONBLOCK: i32 = 0x4;
#[cfg(all(
    unix,
    not(any(
        target_os = "linux",
        target_os = "android",
        target_os = "macos",
        target_os = "ios",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd",
        target_os = "dragonfly"
    ))
))]
const NONBLOCK: i32 = 0;
