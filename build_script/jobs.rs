//! The share of cargo's job limit that the build script may use: the one job it runs as, and one
//! more for each token it takes from the jobserver that cargo names in `CARGO_MAKEFLAGS`.
//!
//! Tokens are taken without waiting, so that the build script never sits on a read while a
//! compiler of its own has finished (with `-j1` no token ever comes), and nothing is left half
//! read when it ends: the jobserver's pipe is opened anew, non-blocking, for this process alone.
//! That is possible for a named pipe (`fifo:PATH`) on the Unix systems named below, and for a
//! pipe passed as descriptors on Linux, through `/proc/self/fd`. Elsewhere (Windows' semaphore,
//! pipes on macOS and the BSDs) there are no tokens to take and `is_open` is false.

use crate::vars;
use std::fs::File;
use std::io::{Read, Write};
use std::mem::ManuallyDrop;

/// Where a make-style jobserver is, from `MAKEFLAGS`-style text.
pub enum Jobserver {
    /// `--jobserver-auth=R,W` (or the older `--jobserver-fds=R,W`): the pipe's reading end.
    Descriptor(String),
    /// `--jobserver-auth=fifo:PATH`: a named pipe.
    Fifo(String),
}

/// The jobserver `flags` name; the last one given counts, as in make.
pub fn jobserver(flags: &str) -> Option<Jobserver> {
    let mut found = None;
    let words = vars::words(flags);
    for word in &words {
        let value = match word.strip_prefix("--jobserver-auth=") {
            Some(value) => value,
            None => match word.strip_prefix("--jobserver-fds=") {
                Some(value) => value,
                None => continue,
            },
        };
        found = match value.strip_prefix("fifo:") {
            Some("") => None,
            Some(path) => Some(Jobserver::Fifo(path.to_owned())),
            None => descriptors(value),
        };
    }
    found
}

/// `R,W`, both numbers.
fn descriptors(value: &str) -> Option<Jobserver> {
    let bytes = value.as_bytes();
    let mut comma: usize = 0;
    let mut at: usize = 0;
    while at < bytes.len() {
        if bytes[at] == b',' && comma == 0 && at > 0 {
            comma = at;
        } else if !bytes[at].is_ascii_digit() {
            return None;
        }
        at += 1;
    }
    if comma > 0 && comma + 1 < bytes.len() {
        Some(Jobserver::Descriptor(value[..comma].to_owned()))
    } else {
        None
    }
}

/// The tokens this process holds beyond its implicit one.
pub struct Tokens {
    /// Never dropped, as the build script's other files: it exits soon after, and a destructor
    /// is more code to compile.
    pipe: Option<ManuallyDrop<File>>,
    held: Vec<u8>,
}

impl Tokens {
    /// The jobserver of `CARGO_MAKEFLAGS` (empty when unset), where it can be read without
    /// waiting.
    pub fn from_flags(flags: &str) -> Tokens {
        let pipe = match jobserver(flags) {
            Some(jobserver) => open(jobserver),
            None => None,
        };
        Tokens {
            pipe,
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
        let read = match &mut self.pipe {
            Some(pipe) => pipe.read(&mut token),
            None => return false,
        };
        match read {
            Ok(1) => {
                self.held.push(token[0]);
                true
            }
            // None free now (or a pipe that cannot be read, which costs a failed read a try).
            _ => false,
        }
    }

    /// Gives back one token; a pipe of tokens is never full, so this does not wait, and a write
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
fn open(jobserver: Jobserver) -> Option<ManuallyDrop<File>> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    let path = match jobserver {
        Jobserver::Fifo(path) => path,
        Jobserver::Descriptor(read) if cfg!(any(target_os = "linux", target_os = "android")) => {
            // A new open file description of the same pipe, whose flags are this process's own.
            let mut path = "/proc/self/fd/".to_owned();
            path.push_str(&read);
            path
        }
        Jobserver::Descriptor(_) => return None,
    };
    // As a `&Path`, the type the build script hands every other path over as.
    let path = std::path::Path::new(path.as_str());
    // A descriptor that was not passed on may be open as something else, or not at all.
    if NONBLOCK == 0 || !std::fs::metadata(path).ok()?.file_type().is_fifo() {
        return None;
    }
    let mut options = std::fs::OpenOptions::new();
    options.read(true).write(true).custom_flags(NONBLOCK);
    match options.open(path) {
        Ok(pipe) => Some(ManuallyDrop::new(pipe)),
        // Bound, so that only the error is dropped, not the whole result and a file with it.
        Err(_error) => None,
    }
}

#[cfg(not(unix))]
fn open(_: Jobserver) -> Option<ManuallyDrop<File>> {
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
