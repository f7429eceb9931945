//! The share of cargo's job limit that the build script takes: the one job it runs as, and one
//! more for each token that is free when it starts in the jobserver that cargo names in
//! `CARGO_MAKEFLAGS`, never more than `NUM_JOBS`. It compiles as many units as it has jobs.
//!
//! Tokens are taken without waiting: in a build of many crates the other crates' jobs hold them,
//! and a unit that waits for a token costs more than the same sources in fewer units. Nothing is
//! left half read when the script ends: the jobserver's pipe is opened anew, non-blocking, for
//! this process alone, so that the pipe other processes share keeps its flags. That is possible
//! for a named pipe (`fifo:PATH`) on the Unix systems named below, and for a pipe passed as
//! descriptors on Linux, through `/proc/self/fd`. Elsewhere (Windows' semaphore, pipes on macOS
//! and the BSDs) there are no tokens to take, and the build script has its own job alone.

use std::fs::File;
use std::io::{Read, Write};

/// Where a make-style jobserver is, from `MAKEFLAGS`-style text.
pub enum Jobserver {
    /// `--jobserver-auth=R,W` (or the older `--jobserver-fds=R,W`): the pipe's reading end.
    Descriptor(String),
    /// `--jobserver-auth=fifo:PATH`: a named pipe.
    Fifo(String),
    /// Another kind (Windows' semaphore), or one that cannot be made out.
    Other,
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
            Some(Jobserver::Other)
        } else {
            Some(Jobserver::Fifo(path.to_string()))
        };
    }
    match value.split_once(',') {
        Some((read, write)) if is_number(read) && is_number(write) => {
            Some(Jobserver::Descriptor(read.to_string()))
        }
        _ => Some(Jobserver::Other),
    }
}

fn is_number(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|byte| byte.is_ascii_digit())
}

/// The tokens this process holds beyond its implicit one.
pub struct Tokens {
    /// Whether the flags name a jobserver at all.
    named: bool,
    /// The jobserver, where it can be read without waiting.
    pipe: Option<File>,
    /// The tokens taken, each byte as it was read: each goes back as it came.
    held: Vec<u8>,
}

impl Tokens {
    /// The jobserver of `CARGO_MAKEFLAGS` (empty when unset).
    pub fn from_flags(flags: &str) -> Tokens {
        let jobserver = jobserver(flags);
        Tokens {
            named: jobserver.is_some(),
            pipe: jobserver.and_then(open),
            held: Vec::new(),
        }
    }

    pub fn is_open(&self) -> bool {
        self.pipe.is_some()
    }

    pub fn held(&self) -> usize {
        self.held.len()
    }

    /// Takes one more token if one is free now; whether it did.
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

    /// Gives back every token held.
    pub fn give_back_all(&mut self) {
        while !self.held.is_empty() {
            self.give_back();
        }
    }
}

/// How many jobs the build script takes for at most `units` units, and why, for the line its
/// output shows: at least one, and never more than `num_jobs` (`NUM_JOBS`) or `units`. That is
/// its own job and the tokens free now; as many as it may where no jobserver is named (the script
/// run by hand); its own job alone where the jobserver cannot be read without waiting.
pub fn share(tokens: &mut Tokens, num_jobs: usize, units: usize) -> (usize, String) {
    let most = num_jobs.min(units).max(1);
    if !tokens.named {
        return (most, format!("no jobserver (NUM_JOBS={num_jobs})"));
    }
    if !tokens.is_open() {
        let why = "a jobserver this build script cannot read without waiting".to_string();
        return (1, why);
    }
    if most == 1 {
        return (1, format!("one job at most (NUM_JOBS={num_jobs})"));
    }
    while tokens.held() + 1 < most && tokens.take() {}
    let why = match tokens.held() {
        0 => "no jobserver token was free".to_string(),
        1 => "the build script's own job and 1 free jobserver token".to_string(),
        taken => format!("the build script's own job and {taken} free jobserver tokens"),
    };
    (1 + tokens.held(), format!("{why} (NUM_JOBS={num_jobs})"))
}

/// The jobserver opened anew for this process, for reading without waiting and for writing;
/// `None` where that cannot be done here.
#[cfg(unix)]
fn open(jobserver: Jobserver) -> Option<File> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    let path = match jobserver {
        Jobserver::Fifo(path) => path,
        // A new open file description of the same pipe, whose flags are this process's own.
        Jobserver::Descriptor(read) if cfg!(any(target_os = "linux", target_os = "android")) => {
            format!("/proc/self/fd/{read}")
        }
        Jobserver::Descriptor(_) | Jobserver::Other => return None,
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

/// O_NONBLOCK, which the standard library does not name; 0 where it is not known here.
#[cfg(unix)]
pub const NONBLOCK: i32 = if cfg!(any(target_os = "linux", target_os = "android")) {
    if cfg!(any(target_arch = "mips", target_arch = "mips64")) {
        0x80
    } else if cfg!(any(target_arch = "sparc", target_arch = "sparc64")) {
        0x4000
    } else {
        0x800
    }
} else if cfg!(any(
    target_os = "macos",
    target_os = "ios",
    target_os = "freebsd",
    target_os = "openbsd",
    target_os = "netbsd",
    target_os = "dragonfly"
)) {
    0x4
} else {
    0
};
