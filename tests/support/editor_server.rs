//! A client of the proc-macro server the toolchain ships for the editor: started beside the
//! compiler it came with, spoken to one JSON line each way, always killed when dropped.

use super::flat_tree::{self, Group};
use super::json::Json;
use super::json_writer::{array, numbers, string};
use std::ffi::OsString;
use std::io::{BufRead, BufReader, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, ChildStdin, Command, Stdio};
use std::sync::mpsc::{self, Receiver, RecvTimeoutError};
use std::thread;
use std::time::Duration;

/// The version of the protocol this client speaks.
pub const API_VERSION: usize = 6;

/// Long enough for a loaded machine, short enough that a stuck server fails the test.
const ANSWER_TIMEOUT: Duration = Duration::from_secs(30);

pub struct Server {
    child: Child,
    stdin: ChildStdin,
    lines: Receiver<String>,
    stderr: Receiver<String>,
}

/// How starting the server ended when it did not fail.
pub enum Start {
    Ready(Server),
    /// There is no server to test against, for this reason.
    Unavailable(String),
}

/// The span ids of a request: indices into its span table.
pub struct GlobalSpans {
    pub def_site: u32,
    pub call_site: u32,
    pub mixed_site: u32,
}

/// What a macro answered: its output and the span table extended with the spans it made, or
/// the text of its panic.
pub type Expansion = Result<(Group, Vec<[u32; 5]>), String>;

impl Server {
    /// The server of the toolchain of `$RUSTC` (else `rustc`), past the version check and set to
    /// the span mode the editor uses; `Unavailable` where the toolchain has no server, or one of
    /// another protocol version. `Err` when the compiler or the server could not be run or spoken
    /// to.
    pub fn start() -> Result<Start, String> {
        let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
        let output = Command::new(&rustc)
            .args(["--print", "sysroot"])
            .output()
            .map_err(|error| format!("cannot run {rustc:?}: {error}"))?;
        if !output.status.success() {
            return Err(format!("{rustc:?} --print sysroot: {}", output.status));
        }
        let sysroot = String::from_utf8_lossy(&output.stdout).trim().to_owned();
        let path = Path::new(&sysroot).join("libexec/rust-analyzer-proc-macro-srv");
        if !path.exists() {
            return Ok(Start::Unavailable(format!("{path:?} does not exist")));
        }
        let mut child = Command::new(&path)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "1")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .map_err(|error| format!("cannot start {path:?}: {error}"))?;
        // Owned by `server` from here on, so that every way out kills the child.
        let (stdout, stderr) = (child.stdout.take(), child.stderr.take());
        let stdin = child.stdin.take();
        let (Some(stdout), Some(stderr), Some(stdin)) = (stdout, stderr, stdin) else {
            let _ = child.kill();
            let _ = child.wait();
            return Err("the server's pipes were not opened".to_owned());
        };
        let mut server = Server {
            child,
            stdin,
            lines: reader(BufReader::new(stdout)),
            stderr: collector(stderr),
        };
        let version = server.request(r#"{"ApiVersionCheck":{}}"#)?;
        match version.get("ApiVersionCheck").as_usize() {
            Some(API_VERSION) => {}
            Some(other) => {
                return Ok(Start::Unavailable(format!(
                    "{path:?} speaks API version {other}, this client {API_VERSION}"
                )))
            }
            None => return Err(format!("the version check was answered with {version:?}")),
        }
        let config = r#"{"SetConfig":{"span_mode":"RustAnalyzer"}}"#;
        let answer = server.request(config)?;
        if answer.get("SetConfig").get("span_mode").as_str() != Some("RustAnalyzer") {
            return Err(format!("{config} was answered with {answer:?}"));
        }
        Ok(Start::Ready(server))
    }

    /// The macros of the proc-macro `dylib`, as (name, kind) pairs.
    pub fn list_macros(&mut self, dylib: &Path) -> Result<Vec<(String, String)>, String> {
        let path = dylib.to_string_lossy();
        let answer = self.request(&format!(
            r#"{{"ListMacros":{{"dylib_path":{}}}}}"#,
            string(&path)
        ))?;
        let answer = answer.get("ListMacros");
        let pair = |pair: &Json| match pair.elements() {
            [name, kind] => Some((name.as_str()?.to_owned(), kind.as_str()?.to_owned())),
            _ => None,
        };
        match answer.get("Ok").elements() {
            [] => Err(format!("listing the macros of {path} gave {answer:?}")),
            pairs => pairs
                .iter()
                .map(pair)
                .collect::<Option<_>>()
                .ok_or_else(|| format!("listing the macros of {path} gave {answer:?}")),
        }
    }

    /// Expands the function-like macro `name` of `dylib` over `input`. `Err` when the server
    /// could not be spoken to; a panicking macro is an `Ok` answer of its own.
    pub fn expand(
        &mut self,
        dylib: &Path,
        name: &str,
        input: &Group,
        globals: &GlobalSpans,
        spans: &[[u32; 5]],
    ) -> Result<Expansion, String> {
        let crate_dir = env!("CARGO_MANIFEST_DIR");
        let env = array([array([string("CARGO_PKG_NAME"), string("editor_cases")])]);
        let table: Vec<u32> = spans.iter().flatten().copied().collect();
        let request = format!(
            concat!(
                r#"{{"ExpandMacro":{{"lib":{},"env":{},"current_dir":{},"macro_body":{},"#,
                r#""macro_name":{},"attributes":null,"#,
                r#""has_global_spans":{{"def_site":{},"call_site":{},"mixed_site":{}}},"#,
                r#""span_data_table":{}}}}}"#
            ),
            string(&dylib.to_string_lossy()),
            env,
            string(crate_dir),
            flat_tree::to_json(input),
            string(name),
            globals.def_site,
            globals.call_site,
            globals.mixed_site,
            numbers(&table),
        );
        let answer = self.request(&request)?;
        let answer = answer.get("ExpandMacroExtended");
        if let Some(panic) = answer.get("Err").as_str() {
            return Ok(Err(panic.to_owned()));
        }
        let expanded = answer.get("Ok");
        let tree = flat_tree::from_json(expanded.get("tree"))
            .map_err(|reason| format!("the answer's tree is malformed: {reason}"))?;
        let numbers = expanded
            .get("span_data_table")
            .elements()
            .iter()
            .map(|n| n.as_usize().and_then(|n| u32::try_from(n).ok()))
            .collect::<Option<Vec<u32>>>()
            .filter(|numbers| numbers.len() % 5 == 0)
            .ok_or_else(|| format!("the answer's span table is malformed: {answer:?}"))?;
        let table = numbers
            .chunks(5)
            .map(|span| [span[0], span[1], span[2], span[3], span[4]])
            .collect();
        Ok(Ok((tree, table)))
    }

    /// Sends one line and reads the one line answering it.
    fn request(&mut self, line: &str) -> Result<Json, String> {
        let sent = writeln!(self.stdin, "{line}").and_then(|()| self.stdin.flush());
        let answer = match sent {
            Err(error) => Err(format!("cannot write to the server: {error}")),
            Ok(()) => match self.lines.recv_timeout(ANSWER_TIMEOUT) {
                Ok(answer) => Ok(answer),
                Err(RecvTimeoutError::Timeout) => Err(format!("no answer in {ANSWER_TIMEOUT:?}")),
                Err(RecvTimeoutError::Disconnected) => Err("the server closed its output".into()),
            },
        };
        let answer = answer.map_err(|reason| self.failure(&reason, line))?;
        Json::parse(&answer).map_err(|reason| {
            let reason = format!("answered {answer:?}, not JSON ({reason})");
            self.failure(&reason, line)
        })
    }

    /// `reason` with the request and what the server wrote to its error output, once stopped.
    fn failure(&mut self, reason: &str, line: &str) -> String {
        self.stop();
        let stderr = self
            .stderr
            .recv_timeout(Duration::from_secs(1))
            .unwrap_or_default();
        let line: String = line.chars().take(300).collect();
        format!("{reason}\n  request: {line}\n  server's error output: {stderr:?}")
    }

    fn stop(&mut self) {
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        self.stop();
    }
}

/// The lines read from `output`, one message each, until it closes.
fn reader(output: impl BufRead + Send + 'static) -> Receiver<String> {
    let (sender, receiver) = mpsc::channel();
    thread::spawn(move || {
        for line in output.lines() {
            let Ok(line) = line else { break };
            if sender.send(line).is_err() {
                break;
            }
        }
    });
    receiver
}

/// All of `output`, sent once it closes.
fn collector(mut output: impl Read + Send + 'static) -> Receiver<String> {
    let (sender, receiver) = mpsc::channel();
    thread::spawn(move || {
        let mut text = Vec::new();
        let _ = output.read_to_end(&mut text);
        let _ = sender.send(String::from_utf8_lossy(&text).into_owned());
    });
    receiver
}

/// The newest proc-macro dylib of `crate_name` that cargo built beside this test.
pub fn dylib(crate_name: &str) -> PathBuf {
    let exe = std::env::current_exe().expect("the test executable has a path");
    super::rustc::newest_build(exe.parent().expect("it lies in a folder"), crate_name)
}
