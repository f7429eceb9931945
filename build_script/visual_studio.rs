//! Finds Visual Studio's compiler and archiver for an MSVC target where `CXX` names none: from a
//! Developer Command Prompt's environment, else from the Visual Studio Installer's records, with
//! the `INCLUDE`, `LIB` and `PATH` they need.
//!
//! A proc macro runs inside rustc, so the build script's target is the machine it runs on, and
//! each architecture takes the tools that run natively there. On arm64 the x64 tools, which
//! Windows runs under emulation, stand in for an installation without native ones.

use crate::messages::{self, PREFIX};
use crate::toolchain::{self, Tools};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// What the lookup reads of the machine besides its files, so that it can be tried on made-up
/// installations.
pub trait System {
    /// An environment variable's value; `None` where it is unset or empty.
    fn var(&self, name: &str) -> Option<OsString>;
    /// The standard output of `program` run with `args`, where it ran and exited 0.
    fn output(&self, program: &Path, args: &[&str]) -> Option<String>;
}

/// The build script's own environment and programs.
pub struct ThisMachine;

impl System for ThisMachine {
    fn var(&self, name: &str) -> Option<OsString> {
        env::var_os(name).filter(|value| !value.is_empty())
    }

    fn output(&self, program: &Path, args: &[&str]) -> Option<String> {
        let output = Command::new(program).args(args).output().ok()?;
        if !output.status.success() {
            return None;
        }
        Some(String::from_utf8_lossy(&output.stdout).into_owned())
    }
}

/// The variables a Developer Command Prompt sets that change what is found.
pub const PROMPT_VARS: &[&str] = &[
    "VCINSTALLDIR",
    "VCToolsInstallDir",
    "VCToolsVersion",
    "VSCMD_ARG_TGT_ARCH",
    "INCLUDE",
    "LIB",
];

/// The folders under a tools version's `bin` that hold tools for `arch`, the first one preferred:
/// those that run on `arch` itself, then on arm64 the x64 ones, which Windows runs under
/// emulation.
fn host_folders(arch: &str) -> &'static [[&'static str; 2]] {
    match arch {
        "x64" => &[["HostX64", "x64"]],
        "x86" => &[["HostX86", "x86"]],
        "arm64" => &[["HostARM64", "arm64"], ["HostX64", "arm64"]],
        _ => &[],
    }
}

/// The tools for `target` (rustc's triple) and `target_arch` (its `target_arch`), or the line
/// to stop with.
pub fn find(system: &dyn System, target: &str, target_arch: &str) -> Result<Tools, String> {
    let arch = match toolchain::visual_studio_arch(target_arch) {
        Some(arch) => arch,
        None => return Err(messages::no_visual_studio(target, target_arch)),
    };
    if let (Some(_), Some(tools_root)) =
        (system.var("VCINSTALLDIR"), system.var("VCToolsInstallDir"))
    {
        return from_prompt(system, arch, Path::new(&tools_root));
    }
    if let Some(tools_root) = installed_tools_root(system, arch) {
        if let Some(bin) = bin_folder(&tools_root, arch) {
            return tools(system, arch, &tools_root, bin, None, None);
        }
    }
    Err(messages::no_visual_studio(target, arch))
}

/// A Developer Command Prompt's tools for `arch`, whichever architecture the prompt is for: a
/// prompt for another one is used through the same installation's tools for `arch`.
fn from_prompt(system: &dyn System, arch: &str, tools_root: &Path) -> Result<Tools, String> {
    let prompt_arch = system
        .var("VSCMD_ARG_TGT_ARCH")
        .map(|value| value.to_string_lossy().into_owned());
    let bin = match bin_folder(tools_root, arch) {
        Some(bin) => bin,
        None => {
            let root = tools_root.to_string_lossy();
            return Err(prompt_without_tools(prompt_arch.as_deref(), arch, &root));
        }
    };
    let for_arch = match &prompt_arch {
        Some(prompt_arch) => prompt_arch.eq_ignore_ascii_case(arch),
        None => false,
    };
    // A prompt's LIB holds the libraries of its own architecture alone; its INCLUDE serves any.
    let lib = if for_arch { system.var("LIB") } else { None };
    tools(system, arch, tools_root, bin, system.var("INCLUDE"), lib)
}

/// The tools in `bin`, with the environment they need: `include` and `lib` where the prompt
/// gave them, else the tools' own folders and the Windows SDK's.
fn tools(
    system: &dyn System,
    arch: &str,
    tools_root: &Path,
    bin: PathBuf,
    include: Option<OsString>,
    lib: Option<OsString>,
) -> Result<Tools, String> {
    let (sdk_root, sdk_version) = if include.is_none() || lib.is_none() {
        windows_sdk(system)
    } else {
        (PathBuf::new(), None)
    };
    let include = match (include, &sdk_version) {
        (Some(include), _) => include,
        (None, Some(version)) => joined(&[
            tools_root.join("include"),
            sdk_root.join("Include").join(version).join("ucrt"),
        ]),
        (None, None) => {
            let (tools_root, sdk_root) = (tools_root.to_string_lossy(), sdk_root.to_string_lossy());
            return Err(no_windows_sdk(&tools_root, &sdk_root));
        }
    };
    let lib = match (lib, &sdk_version) {
        (Some(lib), _) => lib,
        (None, Some(version)) => {
            let sdk_lib = sdk_root.join("Lib").join(version);
            joined(&[
                tools_root.join("lib").join(arch),
                sdk_lib.join("ucrt").join(arch),
                sdk_lib.join("um").join(arch),
            ])
        }
        // Only a link needs LIB, and the build script compiles and archives.
        (None, None) => joined(&[tools_root.join("lib").join(arch)]),
    };
    let mut path = vec![bin.clone()];
    // A cross compiler loads its DLLs from the host's own tools folder.
    let host = bin.parent().map(|host| host.join(host_arch_folder(&bin)));
    if let Some(host) = host {
        if host != bin {
            path.push(host);
        }
    }
    if let Some(inherited) = system.var("PATH") {
        path.extend(env::split_paths(&inherited));
    }
    Ok(Tools {
        compiler: bin.join("cl.exe"),
        archiver: bin.join("lib.exe"),
        env: vec![("INCLUDE", include), ("LIB", lib), ("PATH", joined(&path))],
    })
}

/// The architecture folder of the tools that run natively where `bin` (`Host<A>\<B>`) runs.
fn host_arch_folder(bin: &Path) -> String {
    let host = bin
        .parent()
        .and_then(Path::file_name)
        .map(|name| name.to_string_lossy().into_owned())
        .unwrap_or_default();
    host.get("Host".len()..).unwrap_or("").to_ascii_lowercase()
}

/// The first of `arch`'s host folders under `tools_root\bin` that holds `cl.exe`.
fn bin_folder(tools_root: &Path, arch: &str) -> Option<PathBuf> {
    host_folders(arch)
        .iter()
        .map(|[host, target]| tools_root.join("bin").join(host).join(target))
        .find(|bin| bin.join("cl.exe").is_file())
}

/// The tools version folder of the latest installation that has the C++ tools for `arch`, as
/// the Visual Studio Installer's `vswhere.exe` reports it: the latest release with the current
/// tools' component, else the latest preview with it, else any installation whose tools are
/// there for `arch` (one with only an older toolset, such as VS 2019's in VS 2022, lacks the
/// component).
fn installed_tools_root(system: &dyn System, arch: &str) -> Option<PathBuf> {
    let vswhere = program_files(system)?
        .join("Microsoft Visual Studio")
        .join("Installer")
        .join("vswhere.exe");
    if !vswhere.is_file() {
        return None;
    }
    let component = if arch == "arm64" {
        "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
    } else {
        "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
    };
    // `-utf8`: otherwise vswhere writes the ANSI code page, and a path with other characters
    // would not read back.
    let queries: [&[&str]; 3] = [
        &["-latest", "-products", "*", "-requires", component],
        &[
            "-latest",
            "-products",
            "*",
            "-prerelease",
            "-requires",
            component,
        ],
        &["-products", "*", "-prerelease"],
    ];
    for query in queries {
        let mut args = query.to_vec();
        args.extend(["-property", "installationPath", "-utf8"]);
        let output = match system.output(&vswhere, &args) {
            Some(output) => output,
            None => continue,
        };
        for installation in output.lines().map(str::trim) {
            if installation.is_empty() {
                continue;
            }
            if let Some(tools_root) = tools_root_of(system, Path::new(installation)) {
                if bin_folder(&tools_root, arch).is_some() {
                    return Some(tools_root);
                }
            }
        }
    }
    None
}

/// The tools version folder of `installation`: the version `VCToolsVersion` asks for, else the
/// installation's default, else its highest.
fn tools_root_of(system: &dyn System, installation: &Path) -> Option<PathBuf> {
    let msvc = installation.join("VC").join("Tools").join("MSVC");
    if let Some(version) = system.var("VCToolsVersion") {
        return Some(msvc.join(version));
    }
    let default_version = installation
        .join("VC")
        .join("Auxiliary")
        .join("Build")
        .join("Microsoft.VCToolsVersion.default.txt");
    let version = match fs::read_to_string(default_version) {
        Ok(version) => version.trim().to_owned(),
        Err(_) => highest_version(&msvc, |_| true)?,
    };
    Some(msvc.join(version))
}

/// `%ProgramFiles(x86)%`, where the installer and the SDK live on 64-bit Windows, else
/// `%ProgramFiles%`.
fn program_files(system: &dyn System) -> Option<PathBuf> {
    system
        .var("ProgramFiles(x86)")
        .or_else(|| system.var("ProgramFiles"))
        .map(PathBuf::from)
}

/// The Windows SDK's root, and its highest version that has the Universal CRT's headers if any.
fn windows_sdk(system: &dyn System) -> (PathBuf, Option<String>) {
    let recorded = recorded_sdk_root(system).filter(|root| root.is_dir());
    let root = match (recorded, program_files(system)) {
        (Some(root), _) => root,
        (None, Some(program_files)) => program_files.join("Windows Kits").join("10"),
        (None, None) => return (PathBuf::from("Windows Kits"), None),
    };
    let version = highest_version(&root.join("Include"), |folder| folder.join("ucrt").is_dir());
    (root, version)
}

/// The SDK's root as its installer records it, in the registry's 32-bit view, read by the
/// system's own `reg.exe`.
fn recorded_sdk_root(system: &dyn System) -> Option<PathBuf> {
    let reg = PathBuf::from(system.var("SystemRoot")?)
        .join("System32")
        .join("reg.exe");
    let args = [
        "query",
        r"HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots",
        "/v",
        "KitsRoot10",
        "/reg:32",
    ];
    let output = system.output(&reg, &args)?;
    let line = output
        .lines()
        .map(str::trim_start)
        .find(|line| line.starts_with("KitsRoot10"))?;
    let value = &line[line.find("REG_SZ")? + "REG_SZ".len()..];
    Some(PathBuf::from(value.trim()))
}

/// The highest of the dotted version numbers that name folders in `dir` and pass `wanted`.
fn highest_version(dir: &Path, wanted: impl Fn(&Path) -> bool) -> Option<String> {
    let mut best: Option<(Vec<u64>, String)> = None;
    for entry in fs::read_dir(dir).ok()?.flatten() {
        let name = entry.file_name().to_string_lossy().into_owned();
        let number: Option<Vec<u64>> = name.split('.').map(|part| part.parse().ok()).collect();
        let number = match number {
            Some(number) => number,
            None => continue,
        };
        let higher = match &best {
            Some((best, _)) => number > *best,
            None => true,
        };
        if higher && wanted(&entry.path()) {
            best = Some((number, name));
        }
    }
    best.map(|(_, name)| name)
}

/// `paths` as one list in the form of `PATH` on this system.
fn joined(paths: &[PathBuf]) -> OsString {
    env::join_paths(paths).unwrap_or_default()
}

/// A Developer Command Prompt for `prompt_arch` whose installation, at `tools_root`, has no
/// tools for `arch`.
fn prompt_without_tools(prompt_arch: Option<&str>, arch: &str, tools_root: &str) -> String {
    let prompt_arch = prompt_arch.unwrap_or("an unknown architecture");
    format!(
        "{PREFIX}the Developer Command Prompt is for {prompt_arch}, and its Visual Studio has no \
         C++ tools for {arch} in {tools_root}; install them, run cargo from a prompt for {arch}, \
         or set CXX"
    )
}

/// Visual Studio's tools at `tools_root`, but no Windows SDK with the C runtime's headers at
/// `sdk_root`.
fn no_windows_sdk(tools_root: &str, sdk_root: &str) -> String {
    format!(
        "{PREFIX}found the C++ tools in {tools_root} but no Windows SDK with the Universal CRT's \
         headers (Include\\<version>\\ucrt) in {sdk_root}; install a Windows SDK with the Visual \
         Studio Installer, or set CXX"
    )
}
