"""A Windows machine's C++ toolchains in the Wine prefix, as stand-ins: Visual Studio
installations with the installer's vswhere.exe, Windows SDKs (at their default place or recorded
in the registry), LLVM's clang-cl, and MSYS2's MinGW-w64 g++.

Every tool is the one stand-in program (stand_in.c) under the tool's name; what each was called
with is read back by `Machine.records`. The headers are MinGW's, so that a compile works only
when INCLUDE names both the tools' include folder (the C++ library) and the SDK's ucrt folder
(the C library).
"""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import wine
from stand_in_half import read_call

HERE = Path(__file__).resolve().parent

PROGRAM_FILES = r"C:\Program Files"
PROGRAM_FILES_X86 = r"C:\Program Files (x86)"
VSWHERE = PROGRAM_FILES_X86 + r"\Microsoft Visual Studio\Installer\vswhere.exe"
X64_TOOLS = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
ARM64_TOOLS = "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
LLVM_BIN = PROGRAM_FILES + r"\LLVM\bin"
MINGW_BIN = r"C:\msys64\mingw64\bin"


class Install:
    """A Visual Studio installation: `hosts` are its bin\\Host<h>\\<t> folders, each with cl.exe
    and lib.exe; `tools` the default tools version (None: no C++ tools)."""

    def __init__(self, path, version, tools, hosts, components, other_tools=()):
        self.path, self.version, self.tools = path, version, tools
        self.hosts, self.components, self.other_tools = hosts, components, other_tools

    def root(self, tools=None):
        """The folder of the tools version `tools`, the default one where None."""
        return rf"{self.path}\VC\Tools\MSVC\{tools or self.tools}"

    def bin(self, host):
        """The default tools version's bin\\`host` folder, `host` being Host<h>\\<t>."""
        return rf"{self.root()}\bin\{host}"


COMMUNITY = Install(
    PROGRAM_FILES + r"\Microsoft Visual Studio\2022\Community", "17.8.34330.188", "14.38.33130",
    [r"HostX64\x64", r"HostX64\x86", r"HostX64\arm64", r"HostX86\x86", r"HostX86\x64",
     r"HostARM64\arm64", r"HostARM64\x64"],
    [X64_TOOLS, ARM64_TOOLS],
    # Newer than the default: the tools-version file, not the highest folder, decides.
    other_tools=["14.39.33519"])
# The newest installation, but without the C++ tools.
NO_VC = Install(PROGRAM_FILES_X86 + r"\Microsoft Visual Studio\2022\BuildTools",
                "17.9.34607.119", None, [], [])
BUILD_TOOLS_2019 = Install(
    PROGRAM_FILES_X86 + r"\Microsoft Visual Studio\2019\BuildTools", "16.11.34601.136",
    "14.29.30133", [r"HostX64\x64", r"HostX64\x86", r"HostX86\x86", r"HostX86\x64"], [X64_TOOLS])
# Arm64 tools only as a cross compiler from x64.
PROFESSIONAL = Install(
    PROGRAM_FILES + r"\Microsoft Visual Studio\2022\Professional", "17.8.34330.188", "14.38.33130",
    [r"HostX64\x64", r"HostX64\arm64"], [X64_TOOLS, ARM64_TOOLS])
INSTALLS = [COMMUNITY, NO_VC, BUILD_TOOLS_2019, PROFESSIONAL]

SDK_DEFAULT = PROGRAM_FILES_X86 + r"\Windows Kits\10"
SDK_ELSEWHERE = r"C:\SDKs\Windows Kits\10"
KITS_KEY = r"HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots"
# Each SDK tree: its Include versions, each with the folders it has.
SDK_TREES = {
    "full": {"10.0.19041.0": ["ucrt", "um", "shared"], "10.0.22621.0": ["ucrt", "um", "shared"],
             "10.0.26100.0": ["um"]},
    "no ucrt": {"10.0.26100.0": ["um", "shared"]},
    "elsewhere": {"10.0.22000.0": ["ucrt", "um", "shared"]},
}


class Machine:
    """The prefix with the installations, the SDKs and the stand-ins laid out."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.scratch = prefix.scratch
        self.spool = self.scratch / "spool"
        self.spool.mkdir()
        half = self.scratch / "stand_in_half.py"
        # Run by the Python that runs this, whatever Wine's PATH finds.
        source = (HERE / "stand_in_half.py").read_text().split("\n", 1)[1]
        half.write_text(f"#!{sys.executable}\n" + source)
        half.chmod(0o755)
        self.stand_in = self.scratch / "stand_in.exe"
        wine.mingw_build(HERE / "stand_in.c", self.stand_in,
                         f'-DSTAND_IN_HALF=L"{c_text(wine.windows_path(half))}"',
                         f'-DSTAND_IN_SPOOL=L"{c_text(wine.windows_path(self.spool))}"')
        self.gxx = wine.need("x86_64-w64-mingw32-g++-posix", "g++-mingw-w64-x86-64-posix")
        self.headers = self.merged_cxx_headers()
        self.c_headers = wine.need_path("/usr/share/mingw-w64/include", "mingw-w64-x86-64-dev")
        self.config = {
            "prefix": str(prefix.root),
            "clang_cl": wine.need_one(["clang-cl", "clang-cl-14"], "clang-tools-14"),
            "llvm_lib": wine.need("llvm-lib", "llvm"),
            "gxx": self.gxx,
            "ar": wine.need("x86_64-w64-mingw32-ar", "binutils-mingw-w64-x86-64"),
            # clang-cl finds Visual Studio's headers itself where INCLUDE is unset.
            "clang_cl_include": [str(self.headers), self.c_headers],
            "drives": str(self.drives()),
            "installations": [],
        }
        for install in INSTALLS:
            self.lay_out(install)
        for tool in ("clang-cl.exe", "llvm-lib.exe"):
            self.tool(LLVM_BIN + "\\" + tool)
        for tool in ("c++.exe", "g++.exe", "ar.exe"):
            self.tool(MINGW_BIN + "\\" + tool)
        self.sdk_trees = {name: self.sdk_tree(name, versions)
                          for name, versions in SDK_TREES.items()}
        elsewhere = prefix.linux_path(SDK_ELSEWHERE)
        elsewhere.parent.mkdir(parents=True)
        elsewhere.symlink_to(self.sdk_trees["elsewhere"])
        self.registry = None

    def drives(self):
        """A folder with each of the prefix's drives in it by name (`C:`, `Z:`)."""
        drives = self.scratch / "drives"
        drives.mkdir()
        for link in (self.prefix.root / "dosdevices").iterdir():
            if re.fullmatch(r"[a-z]:", link.name):
                (drives / link.name.upper()).symlink_to(os.path.realpath(link))
        return drives

    def merged_cxx_headers(self):
        """MinGW's libstdc++ headers in one folder, their target's bits/ among the rest, as
        Visual Studio's own include folder holds its C++ library whole."""
        version = subprocess.run([self.gxx, "-dumpversion"], capture_output=True, text=True,
                                 check=True).stdout.strip()
        source = Path("/usr/lib/gcc/x86_64-w64-mingw32") / version / "include" / "c++"
        merged = self.scratch / "vc-include"
        for layer in (source / "x86_64-w64-mingw32", source):
            for path in layer.rglob("*"):
                if path.is_dir() or "x86_64-w64-mingw32" in path.relative_to(layer).parts:
                    continue
                linked = merged / path.relative_to(layer)
                if not linked.exists():
                    linked.parent.mkdir(parents=True, exist_ok=True)
                    linked.symlink_to(path)
        return merged

    def sdk_tree(self, name, versions):
        """Lays out the SDK tree `name` in the scratch folder: for each of `versions`, its
        Include folders (each MinGW's C headers) and their Lib folders for each architecture.
        Returns the tree's folder."""
        tree = self.scratch / "sdk" / name.replace(" ", "-")
        for version, folders in versions.items():
            for folder in folders:
                headers = tree / "Include" / version / folder
                headers.parent.mkdir(parents=True, exist_ok=True)
                headers.symlink_to(self.c_headers)
                for arch in ("x64", "x86", "arm64"):
                    (tree / "Lib" / version / folder / arch).mkdir(parents=True, exist_ok=True)
        return tree

    def tool(self, windows_path):
        """Puts the stand-in at `windows_path` in the prefix."""
        path = self.prefix.linux_path(windows_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.stand_in, path)

    def lay_out(self, install):
        """Lays out `install` in the prefix: its folder, and where it has C++ tools the default
        version's file and each tools version with its headers, library folders and stand-ins."""
        base = self.prefix.linux_path(install.path)
        base.mkdir(parents=True)
        if install.tools is None:
            return
        build = base / "VC" / "Auxiliary" / "Build"
        build.mkdir(parents=True)
        (build / "Microsoft.VCToolsVersion.default.txt").write_bytes(
            install.tools.encode() + b"\r\n")
        for tools in [install.tools, *install.other_tools]:
            root = install.root(tools)
            self.prefix.linux_path(root).mkdir(parents=True)
            self.prefix.linux_path(root + r"\include").symlink_to(self.headers)
            for arch in ("x64", "x86", "arm64"):
                self.prefix.linux_path(rf"{root}\lib\{arch}").mkdir(parents=True)
            for host in install.hosts:
                for tool in ("cl.exe", "lib.exe"):
                    self.tool(rf"{root}\bin\{host}\{tool}")

    def set_up(self, installer, sdk, registry):
        """Lays out the installer and the installations it lists (None: no installer), the SDK
        tree at the default place (None: none), and the registry's record of an SDK (None:
        none); then empties the spool of records."""
        vswhere = self.prefix.linux_path(VSWHERE)
        if installer is None:
            vswhere.unlink(missing_ok=True)
        elif not vswhere.exists():
            self.tool(VSWHERE)
        self.config["installations"] = [
            {"installationPath": i.path, "installationVersion": i.version,
             "components": i.components} for i in installer or []]
        (self.scratch / "stand_in.json").write_text(json.dumps(self.config, indent=2))
        default = self.prefix.linux_path(SDK_DEFAULT)
        if default.is_symlink():
            default.unlink()
        default.parent.mkdir(parents=True, exist_ok=True)
        if sdk:
            default.symlink_to(self.sdk_trees[sdk])
        if registry != self.registry:
            if registry is None:
                self.prefix.reg("delete", KITS_KEY, "/v", "KitsRoot10", "/reg:32", "/f")
            else:
                self.prefix.reg("add", KITS_KEY, "/v", "KitsRoot10", "/t", "REG_SZ", "/d",
                                registry, "/reg:32", "/f")
            self.registry = registry
        for old in self.spool.iterdir():
            old.unlink()

    def records(self):
        """What each stand-in was called with, in order: program, cwd, INCLUDE, LIB and PATH
        (None where unset) and "arg", the arguments."""
        found = []
        calls = [p for p in self.spool.iterdir() if re.fullmatch(r"call-\d+", p.name)]
        for call in sorted(calls, key=lambda p: int(p.name[5:])):
            record = read_call(call)
            found.append({key: None if value == "<unset>" else value
                          for key, value in record.items()})
        return found


def c_text(text):
    """`text` inside a C string literal."""
    return text.replace("\\", "\\\\")
