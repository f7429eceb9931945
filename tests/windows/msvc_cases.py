"""The build script for an MSVC host under Wine: from a plain terminal and from Developer Command
Prompts, for x64, x86 and arm64, with the SDK found in each place, and each stop.

Each case asserts the exit status, the whole of standard error, what the stand-ins recorded
(program, INCLUDE, LIB, PATH; vswhere.exe's arguments) and, for a build, that the library holds
COFF objects of the host's machine.
"""

import re
import shutil
import subprocess

import build_script
import wine
from stand_ins import (ARM64_TOOLS, BUILD_TOOLS_2019, COMMUNITY, LLVM_BIN, NO_VC, PROFESSIONAL,
                       SDK_DEFAULT, SDK_ELSEWHERE, VSWHERE, X64_TOOLS)

# Each host: its triple and what llvm-objdump calls its objects.
ARCHES = {
    "x64": ("x86_64-pc-windows-msvc", "coff-x86-64"),
    "x86": ("i686-pc-windows-msvc", "coff-i386"),
    "arm64": ("aarch64-pc-windows-msvc", "coff-arm64"),
}
SDK_VERSION = "10.0.22621.0"  # the highest with ucrt at the default place
# The variables of a Developer Command Prompt that cargo is told to watch on an MSVC host
# (build_script/visual_studio.rs's PROMPT_VARS).
PROMPT_VARS = ["VCINSTALLDIR", "VCToolsInstallDir", "VCToolsVersion", "VSCMD_ARG_TGT_ARCH",
               "INCLUDE", "LIB"]


class Built:
    """A build with the compiler `cl` and the archiver beside it, each given INCLUDE, LIB and
    PATH (None: unset); vswhere.exe called with each of `vswhere`, in order (None: not called)."""

    def __init__(self, cl, include, lib, path, vswhere=None, archiver="lib.exe"):
        self.cl, self.include, self.lib, self.path = cl, include, lib, path
        self.vswhere, self.archiver = vswhere, archiver


class Stopped:
    """A build that stops with `line`, having called vswhere.exe with each of `vswhere`, in
    order (None: not called), and compiled with `compiled_with` (None: nothing compiled)."""

    def __init__(self, line, vswhere=None, compiled_with=None):
        self.line, self.vswhere, self.compiled_with = line, vswhere, compiled_with


class Case:
    """A case called `name`, on the host `arch` (a key of ARCHES), that must end as `expect` (a
    Built or a Stopped). `installer`: the installations vswhere.exe lists (None: no installer);
    `sdk`: the SDK tree at the default place (None: none); `registry`: the KitsRoot10 recorded
    (None: none); `env`: the terminal's variables; `path`: its folders before Wine's PATH."""

    def __init__(self, name, arch, expect, installer=(COMMUNITY, NO_VC), sdk="full",
                 registry=None, env=None, path=()):
        self.name, self.arch, self.expect = name, arch, expect
        self.installer, self.sdk, self.registry = installer, sdk, registry
        self.env, self.path = env or {}, list(path)


def vswhere_calls(arch, found=True):
    """vswhere.exe's arguments, call by call: the latest release with the tools' component;
    where that finds none, the latest preview with it, then every installation."""
    tools = ARM64_TOOLS if arch == "arm64" else X64_TOOLS
    queries = [["-latest", "-products", "*", "-requires", tools],
               ["-latest", "-products", "*", "-prerelease", "-requires", tools],
               ["-products", "*", "-prerelease"]]
    calls = [query + ["-property", "installationPath", "-utf8"] for query in queries]
    return calls[:1] if found else calls


def include(install, sdk=SDK_DEFAULT, version=SDK_VERSION):
    """The INCLUDE a build with `install`'s tools and the SDK at `sdk` is given."""
    return rf"{install.root()}\include;{sdk}\Include\{version}\ucrt"


def lib(install, arch, sdk=SDK_DEFAULT, version=SDK_VERSION):
    """The LIB a build with `install`'s tools for `arch` and the SDK at `sdk` is given."""
    return (rf"{install.root()}\lib\{arch};{sdk}\Lib\{version}\ucrt\{arch};"
            rf"{sdk}\Lib\{version}\um\{arch}")


def prompt(install, arch, host):
    """The variables a Developer Command Prompt of `install` for `arch` sets, and the tools
    folder it puts first on PATH."""
    headers = rf"{SDK_DEFAULT}\Include\{SDK_VERSION}"
    return {
        "VCINSTALLDIR": install.path + "\\VC\\",
        "VCToolsInstallDir": install.root() + "\\",
        "VSCMD_ARG_TGT_ARCH": arch,
        "VSCMD_ARG_HOST_ARCH": "x64",
        "INCLUDE": rf"{install.root()}\include;{headers}\ucrt;{headers}\um;{headers}\shared",
        "LIB": lib(install, arch),
    }, [install.bin(host)]


def none_found(arch):
    """The stop where no Visual Studio has the C++ tools for the host `arch`."""
    return ("x690-literals: no C++ compiler for " + ARCHES[arch][0] + ": found no Visual Studio "
            "with the C++ tools for " + arch + ", in a Developer Command Prompt or through the "
            "Visual Studio Installer; install Visual Studio or its Build Tools with \"Desktop "
            "development with C++\", or set CXX")


def wrong_objects(cxx, made, arch, needed):
    """The stop where `cxx` made `made` objects on the host `arch`, which needs `needed`."""
    host = ARCHES[arch][0]
    return (f"x690-literals: `{cxx}` (CXX) made {made} objects, but the macros run inside rustc "
            f"on {host}, which needs {needed} objects; set CXX to a C++ compiler for {host}, or "
            "set HOST_CXX to one if CXX is meant for another target")


def cases(wine_path):
    """The cases, for a terminal whose PATH is `wine_path` before anything is added to it."""
    x64, x86, arm64 = r"HostX64\x64", r"HostX86\x86", r"HostARM64\arm64"

    def built(install, host, arch, sdk=SDK_DEFAULT, version=SDK_VERSION, path_after=()):
        tools = install.bin(host)
        return Built(tools + r"\cl.exe", include(install, sdk, version),
                     lib(install, arch, sdk, version),
                     ";".join([tools, *path_after, wine_path]), vswhere=vswhere_calls(arch))

    prompt_x64, prompt_x64_path = prompt(BUILD_TOOLS_2019, "x64", x64)
    prompt_x86, prompt_x86_path = prompt(BUILD_TOOLS_2019, "x86", x86)
    tools_2019 = BUILD_TOOLS_2019.bin(x64)
    prompt_pro, prompt_pro_path = prompt(PROFESSIONAL, "x64", x64)
    pro_arm64 = PROFESSIONAL.bin(r"HostX64\arm64")
    clang_cl = LLVM_BIN + r"\clang-cl.exe"
    x86_cl = COMMUNITY.bin(r"HostX64\x86") + r"\cl.exe"
    no_sdk = ("x690-literals: found the C++ tools in " + COMMUNITY.root() + " but no Windows "
              "SDK with the Universal CRT's headers (Include\\<version>\\ucrt) in " + SDK_DEFAULT
              + "; install a Windows SDK with the Visual Studio Installer, or set CXX")
    no_arm64_tools = ("x690-literals: the Developer Command Prompt is for x64, and its Visual "
                      "Studio has no C++ tools for arm64 in " + prompt_x64["VCToolsInstallDir"]
                      + "; install them, run cargo from a prompt for arm64, or set CXX")
    return [
        Case("x64, plain terminal: the latest installation with the C++ tools", "x64",
             built(COMMUNITY, x64, "x64")),
        Case("x86, plain terminal", "x86", built(COMMUNITY, x86, "x86")),
        Case("arm64, plain terminal", "arm64", built(COMMUNITY, arm64, "arm64")),
        Case("arm64, plain terminal, only the x64-hosted arm64 tools", "arm64",
             built(PROFESSIONAL, r"HostX64\arm64", "arm64", path_after=[PROFESSIONAL.bin(x64)]),
             installer=[PROFESSIONAL]),
        Case("SDK through the registry", "x64",
             built(COMMUNITY, x64, "x64", sdk=SDK_ELSEWHERE, version="10.0.22000.0"),
             sdk=None, registry=SDK_ELSEWHERE + "\\"),
        Case("SDK at its default place, the registry's folder gone", "x64",
             built(COMMUNITY, x64, "x64"), registry=r"C:\Gone\Windows Kits\10" + "\\"),
        Case("no SDK with the Universal CRT's headers", "x64",
             Stopped(no_sdk, vswhere=vswhere_calls("x64")), sdk="no ucrt"),
        Case("prompt for x64: its tools, INCLUDE and LIB before the installer's", "x64",
             Built(tools_2019 + r"\cl.exe", prompt_x64["INCLUDE"], prompt_x64["LIB"],
                   ";".join([tools_2019, tools_2019, wine_path])),
             env=prompt_x64, path=prompt_x64_path),
        Case("prompt for x86 on an x64 host: its installation's x64 tools", "x64",
             Built(tools_2019 + r"\cl.exe", prompt_x86["INCLUDE"], lib(BUILD_TOOLS_2019, "x64"),
                   ";".join([tools_2019, BUILD_TOOLS_2019.bin(x86), wine_path])),
             env=prompt_x86, path=prompt_x86_path),
        Case("prompt for x64 on an arm64 host, no arm64 tools in it", "arm64",
             Stopped(no_arm64_tools), env=prompt_x64, path=prompt_x64_path),
        Case("prompt for x64 on an arm64 host, only the x64-hosted arm64 tools in it", "arm64",
             Built(pro_arm64 + r"\cl.exe", prompt_pro["INCLUDE"], lib(PROFESSIONAL, "arm64"),
                   ";".join([pro_arm64, PROFESSIONAL.bin(x64), PROFESSIONAL.bin(x64),
                             wine_path])),
             env=prompt_pro, path=prompt_pro_path),
        Case("plain terminal, a prompt's variables set empty", "x64",
             built(COMMUNITY, x64, "x64"),
             env={"VCINSTALLDIR": "", "VCToolsInstallDir": "", "INCLUDE": "", "LIB": ""}),
        Case("no installer", "x64", Stopped(none_found("x64")), installer=None),
        Case("the installer lists no installation with the C++ tools", "x64",
             Stopped(none_found("x64"), vswhere=vswhere_calls("x64", found=False)),
             installer=[NO_VC]),
        Case("CXX a path with spaces", "x64",
             Built(clang_cl, None, None, wine_path, archiver="llvm-lib.exe"),
             env={"CXX": clang_cl}),
        Case("CXX an x86 cl.exe on an x64 host", "x64",
             Stopped(wrong_objects(x86_cl, "COFF x86", "x64", "COFF x86-64"),
                     compiled_with=x86_cl),
             env={"CXX": x86_cl, "INCLUDE": include(COMMUNITY)}),
        Case("CXX an x64 clang-cl on an arm64 host", "arm64",
             Stopped(wrong_objects(clang_cl, "COFF x86-64", "arm64", "COFF ARM64"),
                     compiled_with=clang_cl),
             env={"CXX": clang_cl}),
    ]


def shown(records):
    """The (program, INCLUDE, LIB, PATH) `records` as a failure shows them, in a stable order."""
    return "".join(f"      program={r[0]}\n        INCLUDE={r[1]}\n        LIB={r[2]}\n"
                   f"        PATH={r[3]}\n" for r in sorted(records, key=str))


def check(case, machine, script, crate):
    """What differs from what `case` expects; empty when nothing does."""
    machine.set_up(case.installer, case.sdk, case.registry)
    triple, objects = ARCHES[case.arch]
    slug = re.sub(r"[^a-z0-9]+", "-", case.name.lower()).strip("-")
    out_dir = rf"C:\build\{slug}\out"
    out = machine.prefix.linux_path(out_dir)
    shutil.rmtree(out.parent, ignore_errors=True)
    out.mkdir(parents=True)
    env = dict(build_script.cargo_env(triple, crate, out_dir), **case.env)
    if case.path:
        env["WINEPATH"] = ";".join(case.path)
    done = machine.prefix.run([str(script)], env=env, cwd=crate)
    records = machine.records()
    expect = case.expect
    wrong = []
    vswhere = [r["arg"] for r in records if r["program"] == VSWHERE]
    expected_vswhere = expect.vswhere or []
    if vswhere != expected_vswhere:
        wrong.append(f"vswhere.exe called with {vswhere}, expected {expected_vswhere}")
    tools = {(r["program"], r["INCLUDE"], r["LIB"], r["PATH"])
             for r in records if r["program"] != VSWHERE}
    if isinstance(expect, Stopped):
        expected_stderr = expect.line + "\n"
        if (done.returncode, done.stderr, done.stdout) != (1, expected_stderr, ""):
            wrong.append(f"exit status {done.returncode}, stdout {done.stdout[:200]!r}, stderr\n"
                         f"      {done.stderr!r}\n    expected exit status 1, stderr\n"
                         f"      {expected_stderr!r}")
        compilers = sorted({program for program, _, _, _ in tools
                            if not program.endswith("lib.exe")})
        expected = [expect.compiled_with] if expect.compiled_with else []
        if compilers != expected:
            wrong.append(f"compiled with {compilers}, expected {expected}")
        return wrong
    if done.returncode != 0 or done.stderr:
        wrong.append(f"exit status {done.returncode}, stderr\n      " +
                     "\n      ".join(done.stderr.splitlines()[:12]))
    if "cargo:rustc-link-lib=static=x690_core" not in done.stdout.splitlines():
        wrong.append("printed no cargo:rustc-link-lib=static=x690_core")
    watched = {line.split("=", 1)[1] for line in done.stdout.splitlines()
               if line.startswith("cargo:rerun-if-env-changed=")}
    # Visual Studio is looked for, and its variables watched, only where CXX names no compiler.
    unwatched = [var for var in PROMPT_VARS if var not in watched and "CXX" not in case.env]
    if unwatched:
        wrong.append(f"cargo not told to watch {unwatched}")
    archiver = expect.cl.rsplit("\\", 1)[0] + "\\" + expect.archiver
    expected = {(expect.cl, expect.include, expect.lib, expect.path),
                (archiver, expect.include, expect.lib, expect.path)}
    if tools != expected:
        wrong.append("the stand-ins recorded\n" + shown(tools) + "    expected\n" +
                     shown(expected))
    listing = subprocess.run([wine.need("llvm-objdump", "llvm"), "-a", str(out / "x690_core.lib")],
                             capture_output=True, text=True).stdout
    members = sorted(set(re.findall(r"file format (\S+)", listing)))
    if members != [objects]:
        wrong.append(f"x690_core.lib holds {members}, expected ['{objects}']")
    return wrong
