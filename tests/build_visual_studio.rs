//! Finding Visual Studio's tools, on made-up installations in a scratch folder: a Developer
//! Command Prompt's environment for each architecture, the installer's records, the Windows SDK
//! through the registry or at its default place, and each line the lookup stops with.

#[allow(dead_code)]
#[path = "../build_script/family.rs"]
mod family;
#[allow(dead_code)]
#[path = "../build_script/messages.rs"]
mod messages;
#[allow(dead_code)]
#[path = "../build_script/toolchain.rs"]
mod toolchain;
#[allow(dead_code)]
#[path = "../build_script/vars.rs"]
mod vars;
// `ThisMachine` and `PROMPT_VARS` are for build.rs: here the lookup runs on made-up machines.
#[allow(dead_code)]
#[path = "../build_script/visual_studio.rs"]
mod visual_studio;

use std::cell::RefCell;
use std::collections::HashMap;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use visual_studio::System;

/// A made-up machine: its variables and what its programs print, each naming folders under
/// `root` as `{root}`; the programs run are recorded.
struct MadeUp {
    root: PathBuf,
    vars: HashMap<String, String>,
    outputs: HashMap<PathBuf, String>,
    ran: RefCell<Vec<(PathBuf, Vec<String>)>>,
}

impl System for MadeUp {
    fn var(&self, name: &str) -> Option<OsString> {
        self.vars.get(name).map(OsString::from)
    }

    fn output(&self, program: &Path, args: &[&str]) -> Option<String> {
        let args = args.iter().map(|arg| arg.to_string()).collect();
        self.ran.borrow_mut().push((program.to_owned(), args));
        self.outputs.get(program).cloned()
    }
}

impl MadeUp {
    /// A machine in a fresh scratch folder for the case `name`, holding `files`, with `vars` and
    /// with the programs at the paths of `outputs` printing theirs.
    fn new(name: &str, files: &[&str], vars: &[(&str, &str)], outputs: &[(&str, &str)]) -> Self {
        let root = env::temp_dir().join(format!("x690-vs-{}-{name}", std::process::id()));
        let _ = fs::remove_dir_all(&root);
        for file in files {
            // "path=contents", a folder where it ends with "/", else an empty file.
            let (path, contents) = file.split_once('=').unwrap_or((file, ""));
            let path = root.join(path);
            if file.ends_with('/') {
                fs::create_dir_all(&path).unwrap();
            } else {
                fs::create_dir_all(path.parent().unwrap()).unwrap();
                fs::write(&path, contents).unwrap();
            }
        }
        let placed = |text: &str| text.replace("{root}", &root.to_string_lossy());
        let vars = vars.iter().map(|(k, v)| (k.to_string(), placed(v)));
        let outputs = outputs.iter().map(|(p, out)| (root.join(p), placed(out)));
        MadeUp {
            vars: vars.collect(),
            outputs: outputs.collect(),
            ran: RefCell::new(Vec::new()),
            root,
        }
    }

    /// `paths` under the root, "PATH" standing for the inherited `PATH`, joined as the lookup
    /// joins a list.
    fn list(&self, paths: &[&str]) -> OsString {
        let mut joined = Vec::new();
        for path in paths {
            match (*path, self.vars.get("PATH")) {
                ("PATH", Some(inherited)) => joined.extend(env::split_paths(inherited)),
                _ => joined.push(self.root.join(path)),
            }
        }
        env::join_paths(joined).unwrap()
    }
}

impl Drop for MadeUp {
    fn drop(&mut self) {
        let _ = fs::remove_dir_all(&self.root);
    }
}

const TOOLS: &str = "vs/VC/Tools/MSVC/14.38.33130";
const VERSION_FILE: &str =
    "vs/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.38.33130\r\n";
const VSWHERE: &str = "pf86/Microsoft Visual Studio/Installer/vswhere.exe";
const REG: &str = "windows/System32/reg.exe";
const SDK_INCLUDE: &str = "kits/Include/10.0.22621.0/ucrt/";
const REG_OUTPUT: &str = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots\r\n    KitsRoot10    REG_SZ    {root}/kits/\r\n\r\n";
// 64-bit Windows sets both: the installer and the SDK are in the 32-bit one.
const MACHINE: [(&str, &str); 4] = [
    ("ProgramFiles", "{root}/pf"),
    ("ProgramFiles(x86)", "{root}/pf86"),
    ("SystemRoot", "{root}/windows"),
    ("PATH", "/usr/bin:/bin"),
];

/// What a lookup finds: the tools' folder under the root, then INCLUDE, LIB and PATH as lists
/// of folders under it ("PATH" last: the inherited one).
type Found = (
    &'static str,
    &'static [&'static str],
    &'static [&'static str],
    &'static [&'static str],
);

const X64_FROM_INSTALLER: Found = (
    "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64",
    &[
        "vs/VC/Tools/MSVC/14.38.33130/include",
        "kits/Include/10.0.22621.0/ucrt",
    ],
    &[
        "vs/VC/Tools/MSVC/14.38.33130/lib/x64",
        "kits/Lib/10.0.22621.0/ucrt/x64",
        "kits/Lib/10.0.22621.0/um/x64",
    ],
    &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"],
);

/// Asserts that the lookup on `machine` for `target_arch` finds `expected`'s `cl.exe`, `lib.exe`
/// and environment, or stops with its line (`{root}` standing for the machine's root).
fn check(machine: &MadeUp, target_arch: &str, expected: Result<Found, &str>, what: &str) {
    let target = format!("{target_arch}-pc-windows-msvc");
    let found = visual_studio::find(machine, &target, target_arch)
        .map(|tools| (tools.compiler, tools.archiver, tools.env));
    let expected = expected
        .map(|(bin, include, lib, path)| {
            let env = vec![
                ("INCLUDE", machine.list(include)),
                ("LIB", machine.list(lib)),
                ("PATH", machine.list(path)),
            ];
            let bin = machine.root.join(bin);
            (bin.join("cl.exe"), bin.join("lib.exe"), env)
        })
        .map_err(|line| line.replace("{root}", &machine.root.to_string_lossy()));
    assert_eq!(found, expected, "{what}");
}

#[test]
fn the_installer_finds_the_tools_for_each_architecture() {
    let cl = |folder: &str| {
        [
            format!("{TOOLS}/bin/{folder}/cl.exe"),
            format!("{TOOLS}/bin/{folder}/lib.exe"),
        ]
    };
    let x64 = cl("HostX64/x64");
    let x86 = cl("HostX86/x86");
    let arm64 = cl("HostARM64/arm64");
    let cross_arm64 = cl("HostX64/arm64");
    let vs_output = [(VSWHERE, "{root}/vs\r\n"), (REG, REG_OUTPUT)];
    // (what, the tools installed, target_arch, what is found)
    #[rustfmt::skip]
    let cases: [(&str, Vec<&String>, &str, Found); 4] = [
        ("x64", x64.iter().collect(), "x86_64", X64_FROM_INSTALLER),
        ("x86", x86.iter().chain(&x64).collect(), "x86", (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX86/x86",
            &["vs/VC/Tools/MSVC/14.38.33130/include", "kits/Include/10.0.22621.0/ucrt"],
            &["vs/VC/Tools/MSVC/14.38.33130/lib/x86", "kits/Lib/10.0.22621.0/ucrt/x86", "kits/Lib/10.0.22621.0/um/x86"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX86/x86", "PATH"],
        )),
        ("arm64, native tools first", arm64.iter().chain(&cross_arm64).collect(), "aarch64", (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostARM64/arm64",
            &["vs/VC/Tools/MSVC/14.38.33130/include", "kits/Include/10.0.22621.0/ucrt"],
            &["vs/VC/Tools/MSVC/14.38.33130/lib/arm64", "kits/Lib/10.0.22621.0/ucrt/arm64", "kits/Lib/10.0.22621.0/um/arm64"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostARM64/arm64", "PATH"],
        )),
        // The x64 compiler for arm64 loads its DLLs from the x64 tools' folder.
        ("arm64 through the x64 tools", cross_arm64.iter().collect(), "aarch64", (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/arm64",
            &["vs/VC/Tools/MSVC/14.38.33130/include", "kits/Include/10.0.22621.0/ucrt"],
            &["vs/VC/Tools/MSVC/14.38.33130/lib/arm64", "kits/Lib/10.0.22621.0/ucrt/arm64", "kits/Lib/10.0.22621.0/um/arm64"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/arm64", "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"],
        )),
    ];
    for (index, (what, tools, target_arch, found)) in cases.iter().enumerate() {
        let mut files = vec![VSWHERE, VERSION_FILE, SDK_INCLUDE];
        files.extend(tools.iter().map(|tool| tool.as_str()));
        let machine = MadeUp::new(&format!("arch{index}"), &files, &MACHINE, &vs_output);
        check(&machine, target_arch, Ok(*found), what);
    }
}

#[test]
fn the_installer_and_the_registry_are_asked_by_full_path_with_these_arguments() {
    let tools = format!("{TOOLS}/bin/HostX64/x64/cl.exe");
    let files = [VSWHERE, VERSION_FILE, SDK_INCLUDE, tools.as_str()];
    let outputs = [(VSWHERE, "{root}/vs\r\n"), (REG, REG_OUTPUT)];
    let machine = MadeUp::new("asked", &files, &MACHINE, &outputs);
    check(&machine, "x86_64", Ok(X64_FROM_INSTALLER), "x64");
    let ran: Vec<(PathBuf, Vec<String>)> = machine.ran.borrow().clone();
    let vswhere_args = "-latest -products * -requires \
                        Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath \
                        -utf8";
    let reg_args =
        "query|HKLM\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots|/v|KitsRoot10|/reg:32";
    let expected = vec![
        (
            machine.root.join(VSWHERE),
            vswhere_args.split(' ').map(String::from).collect(),
        ),
        (
            machine.root.join(REG),
            reg_args.split('|').map(String::from).collect(),
        ),
    ];
    assert_eq!(ran, expected);
}

/// What vswhere.exe writes for its arguments.
type Answer = fn(&[&str]) -> Vec<u8>;

/// A machine whose `vswhere.exe` answers from the arguments it is given, as the real one does,
/// in the bytes `answer` gives; the rest is `machine`'s.
struct Installer<'a> {
    machine: &'a MadeUp,
    answer: Answer,
}

impl System for Installer<'_> {
    fn var(&self, name: &str) -> Option<OsString> {
        self.machine.var(name)
    }

    fn output(&self, program: &Path, args: &[&str]) -> Option<String> {
        let output = self.machine.output(program, args)?;
        if !program.ends_with("vswhere.exe") {
            return Some(output);
        }
        // As the build script's own `System` reads a program's output.
        let text = String::from_utf8_lossy(&(self.answer)(args)).into_owned();
        Some(text.replace("{root}", &self.machine.root.to_string_lossy()))
    }
}

impl Installer<'_> {
    /// The compiler the lookup takes here for an x64 MSVC target, or its stop.
    fn compiler(&self) -> Result<PathBuf, String> {
        visual_studio::find(self, "x86_64-pc-windows-msvc", "x86_64").map(|tools| tools.compiler)
    }
}

#[test]
fn installations_are_found_however_the_installer_must_be_asked_for_them() {
    // (what, the installation's folder, its tools' version, whether it has the version file, how
    // vswhere answers)
    #[rustfmt::skip]
    let cases: [(&str, &str, &str, bool, Answer); 3] = [
        // vswhere lists a preview only with -prerelease.
        ("only a preview installed", "vs", "14.38.33130", true,
         |args| if args.contains(&"-prerelease") { b"{root}/vs\r\n".to_vec() } else { b"\r\n".to_vec() }),
        // Without -utf8 vswhere writes the ANSI code page: 0xE9 is "\u{e9}" in 1252.
        ("an installation in a folder of non-ASCII name", "vs-Jos\u{e9}", "14.38.33130", true,
         |args| if args.contains(&"-utf8") { "{root}/vs-Jos\u{e9}\r\n".as_bytes().to_vec() } else { b"{root}/vs-Jos\xe9\r\n".to_vec() }),
        // VS 2022 with only VS 2019's toolset: not the current tools' component, no version file.
        ("VS 2022 with only VS 2019's toolset", "vs", "14.29.30133", false,
         |args| if args.contains(&"-requires") { b"\r\n".to_vec() } else { b"{root}/vs\r\n".to_vec() }),
    ];
    for (index, (what, install, version, has_version_file, answer)) in cases.iter().enumerate() {
        let cl = format!("{install}/VC/Tools/MSVC/{version}/bin/HostX64/x64/cl.exe");
        let version_file =
            format!("{install}/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt={version}");
        let mut files = vec![VSWHERE, SDK_INCLUDE, cl.as_str()];
        if *has_version_file {
            files.push(&version_file);
        }
        let outputs = [(VSWHERE, ""), (REG, REG_OUTPUT)];
        let machine = MadeUp::new(&format!("asked{index}"), &files, &MACHINE, &outputs);
        let found = Installer {
            machine: &machine,
            answer: *answer,
        }
        .compiler();
        assert_eq!(found, Ok(machine.root.join(&cl)), "{what}");
    }
}

/// What a case shows, the files, what the registry says, the tools' root found, and the SDK's
/// root and version.
type Versions<'a> = (&'a str, Vec<&'a str>, Option<&'a str>, &'a str, &'a str);

#[test]
fn the_tools_version_and_the_sdk_are_found_where_they_are_recorded_or_else_by_name() {
    let tools_at = |version: &str| format!("vs/VC/Tools/MSVC/{version}/bin/HostX64/x64/cl.exe");
    let (older, newer) = (tools_at("14.29.30133"), tools_at("14.38.33130"));
    let default_sdk = "pf86/Windows Kits/10/Include/10.0.22621.0/ucrt/";
    #[rustfmt::skip]
    let cases: [Versions; 5] = [
        ("the recorded version", vec![VERSION_FILE, &older, &newer, SDK_INCLUDE], Some(REG_OUTPUT),
         "vs/VC/Tools/MSVC/14.38.33130", "kits/Include/10.0.22621.0"),
        ("the highest version, by number", vec![&older, &newer, "vs/VC/Tools/MSVC/14.100.1/bin/HostX64/x64/cl.exe", "vs/VC/Tools/MSVC/latest/", SDK_INCLUDE], Some(REG_OUTPUT),
         "vs/VC/Tools/MSVC/14.100.1", "kits/Include/10.0.22621.0"),
        ("an SDK version without the CRT is passed over", vec![VERSION_FILE, &newer, "kits/Include/10.0.19041.0/ucrt/", "kits/Include/10.0.26100.0/um/"], Some(REG_OUTPUT),
         "vs/VC/Tools/MSVC/14.38.33130", "kits/Include/10.0.19041.0"),
        ("the SDK at its default place", vec![VERSION_FILE, &newer, default_sdk], None,
         "vs/VC/Tools/MSVC/14.38.33130", "pf86/Windows Kits/10/Include/10.0.22621.0"),
        ("a recorded SDK that is gone", vec![VERSION_FILE, &newer, default_sdk], Some(REG_OUTPUT),
         "vs/VC/Tools/MSVC/14.38.33130", "pf86/Windows Kits/10/Include/10.0.22621.0"),
    ];
    for (index, (what, files, reg, tools_root, sdk)) in cases.iter().enumerate() {
        let mut files = files.clone();
        files.push(VSWHERE);
        let mut outputs = vec![(VSWHERE, "{root}/vs\r\n")];
        outputs.extend(reg.map(|reg| (REG, reg)));
        let machine = MadeUp::new(&format!("version{index}"), &files, &MACHINE, &outputs);
        let found = visual_studio::find(&machine, "x86_64-pc-windows-msvc", "x86_64");
        let found = found.unwrap_or_else(|line| panic!("{what}: {line}"));
        let tools_root = machine.root.join(tools_root);
        assert_eq!(
            found.compiler,
            tools_root.join("bin/HostX64/x64/cl.exe"),
            "{what}"
        );
        let include = [
            tools_root.join("include"),
            machine.root.join(sdk).join("ucrt"),
        ];
        assert_eq!(
            found.env[0],
            ("INCLUDE", env::join_paths(include).unwrap()),
            "{what}"
        );
    }
}

/// The machine's variables in a Developer Command Prompt for `arch`.
fn prompt(arch: &'static str) -> Vec<(&'static str, &'static str)> {
    let mut vars = MACHINE.to_vec();
    vars.extend([
        ("VCINSTALLDIR", "{root}/vs/VC/"),
        ("VCToolsInstallDir", "{root}/vs/VC/Tools/MSVC/14.38.33130/"),
        ("VSCMD_ARG_TGT_ARCH", arch),
        ("INCLUDE", "{root}/prompt/include"),
        ("LIB", "{root}/prompt/lib"),
    ]);
    vars
}

#[test]
fn a_developer_prompt_is_used_for_the_target_whatever_architecture_it_is_for() {
    let x64 = format!("{TOOLS}/bin/HostX64/x64/cl.exe");
    let x86 = format!("{TOOLS}/bin/HostX86/x86/cl.exe");
    // (what, the prompt's architecture, whether an SDK is installed, what is found; no installer
    // is asked)
    #[rustfmt::skip]
    let cases: [(&str, &str, bool, Found); 4] = [
        ("a prompt for x64", "x64", true, (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", &["prompt/include"], &["prompt/lib"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"])),
        ("a prompt's architecture in capitals", "X64", true, (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", &["prompt/include"], &["prompt/lib"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"])),
        // Its headers serve every architecture, its libraries only its own.
        ("a prompt for x86", "x86", true, (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", &["prompt/include"],
            &["vs/VC/Tools/MSVC/14.38.33130/lib/x64", "kits/Lib/10.0.22621.0/ucrt/x64", "kits/Lib/10.0.22621.0/um/x64"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"])),
        // Its INCLUDE names the SDK's headers itself, and only a link needs LIB: the tools' own
        // LIB will do.
        ("a prompt for x86, no SDK", "x86", false, (
            "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", &["prompt/include"],
            &["vs/VC/Tools/MSVC/14.38.33130/lib/x64"],
            &["vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"])),
    ];
    for (index, (what, arch, has_sdk, found)) in cases.iter().enumerate() {
        let (files, outputs): (&[&str], &[(&str, &str)]) = if *has_sdk {
            (&[&x64, &x86, SDK_INCLUDE], &[(REG, REG_OUTPUT)])
        } else {
            (&[&x64], &[])
        };
        let machine = MadeUp::new(&format!("prompt{index}"), files, &prompt(arch), outputs);
        check(&machine, "x86_64", Ok(*found), what);
        let asked_installer = machine
            .ran
            .borrow()
            .iter()
            .any(|(program, _)| program.ends_with("vswhere.exe"));
        assert!(!asked_installer, "{what}");
    }
}

/// What a case shows, the files, the variables, what the programs print, the `target_arch`, and
/// the line.
type Stop<'a> = (
    &'a str,
    Vec<&'a str>,
    &'a [(&'a str, &'a str)],
    &'a [(&'a str, &'a str)],
    &'a str,
    String,
);

#[test]
fn the_lookup_stops_with_a_line_that_says_what_to_install_or_set() {
    let x86_only = format!("{TOOLS}/bin/HostX86/x86/cl.exe");
    let x64 = format!("{TOOLS}/bin/HostX64/x64/cl.exe");
    let mut x86_prompt = MACHINE.to_vec();
    x86_prompt.extend([
        ("VCINSTALLDIR", "{root}/vs/VC"),
        ("VCToolsInstallDir", "{root}/vs/VC/Tools/MSVC/14.38.33130"),
        ("VSCMD_ARG_TGT_ARCH", "x86"),
        ("INCLUDE", "{root}/prompt/include"),
    ]);
    // A prompt that does not say its architecture: no VSCMD_ARG_TGT_ARCH.
    let mut old_prompt = MACHINE.to_vec();
    old_prompt.extend([
        ("VCINSTALLDIR", "{root}/vs/VC"),
        ("VCToolsInstallDir", "{root}/vs/VC/Tools/MSVC/14.38.33130"),
    ]);
    let no_vs =
        "x690-literals: no C++ compiler for x86_64-pc-windows-msvc: found no Visual Studio \
                 with the C++ tools for x64, in a Developer Command Prompt or through the Visual \
                 Studio Installer; install Visual Studio or its Build Tools with \"Desktop \
                 development with C++\", or set CXX";
    #[rustfmt::skip]
    let cases: [Stop; 8] = [
        ("nothing installed", vec![], &MACHINE, &[], "x86_64", no_vs.to_owned()),
        ("an installer that finds nothing", vec![VSWHERE], &MACHINE, &[(VSWHERE, "\r\n")], "x86_64", no_vs.to_owned()),
        ("an installer that fails", vec![VSWHERE], &MACHINE, &[], "x86_64", no_vs.to_owned()),
        ("an installation without the tools for the target", vec![VSWHERE, VERSION_FILE, &x86_only, SDK_INCLUDE], &MACHINE, &[(VSWHERE, "{root}/vs")], "x86_64", no_vs.to_owned()),
        ("an architecture Visual Studio is not looked up for", vec![], &MACHINE, &[], "arm",
         no_vs.replace("x86_64-pc-windows-msvc", "arm-pc-windows-msvc").replace("for x64", "for arm")),
        ("a prompt without the tools for the target", vec![&x86_only], &x86_prompt, &[], "x86_64",
         "x690-literals: the Developer Command Prompt is for x86, and its Visual Studio has no C++ tools for x64 in {root}/vs/VC/Tools/MSVC/14.38.33130; install them, run cargo from a prompt for x64, or set CXX".to_owned()),
        ("a prompt that does not say its architecture", vec![], &old_prompt, &[], "x86_64",
         "x690-literals: the Developer Command Prompt is for an unknown architecture, and its Visual Studio has no C++ tools for x64 in {root}/vs/VC/Tools/MSVC/14.38.33130; install them, run cargo from a prompt for x64, or set CXX".to_owned()),
        ("no Windows SDK", vec![VSWHERE, VERSION_FILE, &x64, "kits/Include/10.0.22621.0/um/"], &MACHINE, &[(VSWHERE, "{root}/vs"), (REG, REG_OUTPUT)], "x86_64",
         "x690-literals: found the C++ tools in {root}/vs/VC/Tools/MSVC/14.38.33130 but no Windows SDK with the Universal CRT's headers (Include\\<version>\\ucrt) in {root}/kits/; install a Windows SDK with the Visual Studio Installer, or set CXX".to_owned()),
    ];
    for (index, (what, files, vars, outputs, target_arch, line)) in cases.iter().enumerate() {
        let machine = MadeUp::new(&format!("stop{index}"), files, vars, outputs);
        let target = format!("{target_arch}-pc-windows-msvc");
        let stopped = visual_studio::find(&machine, &target, target_arch).err();
        let line = line.replace("{root}", &machine.root.to_string_lossy());
        assert_eq!(stopped, Some(line), "{what}");
    }
}

/// The installer lists the latest installation first; one without the tools for the target is
/// passed over for the next that has them.
#[test]
fn an_installation_without_the_tools_for_the_target_is_passed_over() {
    let files = [
        VSWHERE,
        SDK_INCLUDE,
        "new/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.38.33130\r\n",
        "new/VC/Tools/MSVC/14.38.33130/bin/HostARM64/arm64/cl.exe",
        "old/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.38.33130\r\n",
        "old/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64/cl.exe",
    ];
    let outputs = [(VSWHERE, "{root}/new\r\n{root}/old\r\n"), (REG, REG_OUTPUT)];
    let machine = MadeUp::new("passed-over", &files, &MACHINE, &outputs);
    let found: Found = (
        "old/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64",
        &[
            "old/VC/Tools/MSVC/14.38.33130/include",
            "kits/Include/10.0.22621.0/ucrt",
        ],
        &[
            "old/VC/Tools/MSVC/14.38.33130/lib/x64",
            "kits/Lib/10.0.22621.0/ucrt/x64",
            "kits/Lib/10.0.22621.0/um/x64",
        ],
        &["old/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64", "PATH"],
    );
    check(
        &machine,
        "x86_64",
        Ok(found),
        "the older installation's x64 tools",
    );
}

/// The toolset that `VCToolsVersion` pins is taken: over the installation's default, and from an
/// older installation where only that one has it, though the installer lists the latest first.
#[test]
fn the_toolset_vctoolsversion_names_is_taken_wherever_it_is_installed() {
    let older = "vs/VC/Tools/MSVC/14.29.30133/bin/HostX64/x64/cl.exe";
    let newer = "vs/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64/cl.exe";
    let old = "old/VC/Tools/MSVC/14.29.30133/bin/HostX64/x64/cl.exe";
    let new = "new/VC/Tools/MSVC/14.38.33130/bin/HostX64/x64/cl.exe";
    // (what, the files beside vswhere.exe and the SDK, how vswhere answers, the compiler found)
    #[rustfmt::skip]
    let cases: [(&str, &[&str], Answer, &str); 2] = [
        ("beside a newer default toolset", &[VERSION_FILE, older, newer],
         |_| b"{root}/vs\r\n".to_vec(), older),
        ("in an older installation", &[new, old],
         |args| if args.contains(&"-latest") { b"{root}/new\r\n".to_vec() } else { b"{root}/new\r\n{root}/old\r\n".to_vec() },
         old),
    ];
    for (index, (what, files, answer, found)) in cases.iter().enumerate() {
        let mut files = files.to_vec();
        files.extend([VSWHERE, SDK_INCLUDE]);
        let mut vars = MACHINE.to_vec();
        vars.push(("VCToolsVersion", "14.29.30133"));
        let outputs = [(VSWHERE, ""), (REG, REG_OUTPUT)];
        let machine = MadeUp::new(&format!("pinned{index}"), &files, &vars, &outputs);
        let compiler = Installer {
            machine: &machine,
            answer: *answer,
        }
        .compiler();
        assert_eq!(compiler, Ok(machine.root.join(found)), "{what}");
    }
}
