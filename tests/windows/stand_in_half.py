#!/usr/bin/env python3
"""The Linux half of a stand-in tool under Wine (see stand_in.c): does the work of the tool that
the Windows half was called as, by its file name, and answers through the call's files.

    cl.exe, clang-cl.exe   clang-cl, for the target of the folder it is in (bin\\Host<h>\\<t>),
                           else for x64 as an x64 clang-cl; INCLUDE as its header folders, or
                           for clang-cl.exe without INCLUDE the installation's own
    lib.exe, llvm-lib.exe  llvm-lib
    c++.exe, g++.exe       MinGW-w64's g++, as MSYS2's mingw64\\bin has it
    ar.exe                 MinGW-w64's ar
    vswhere.exe            the installations of stand_in.json, as the installer's vswhere.exe
                           answers the queries a build asks of it

Windows paths in arguments and INCLUDE are made Linux paths through the prefix's drive letters.
stand_in.json, beside this file, gives the prefix and the installations.
"""

import json
import os
import re
import subprocess
import sys
import traceback
from pathlib import Path, PureWindowsPath

HERE = Path(__file__).resolve().parent

# What clang-cl builds for, by the name of the tools' target folder.
TARGETS = {"x64": "x86_64-pc-windows-msvc", "x86": "i686-pc-windows-msvc",
           "arm64": "aarch64-pc-windows-msvc"}


def read_call(path):
    """The call the Windows half wrote at `path`: each "key=value" line as its key, and the
    arguments, in order, as "arg"; a variable it found unset is "<unset>"."""
    call = {"arg": []}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        if key == "arg":
            call["arg"].append(value)
        else:
            call[key] = value
    return call


class Drives:
    """Windows paths as Linux paths, through the prefix's dosdevices links."""

    def __init__(self, prefix):
        self.roots = {}
        for link in (Path(prefix) / "dosdevices").iterdir():
            if re.fullmatch(r"[a-z]:", link.name):
                self.roots[link.name[0]] = os.path.realpath(link)

    def path(self, text):
        """`text` with a drive-letter path (anywhere in it, as in /FoC:\\x.obj) made Linux."""
        def root(match):
            return self.roots.get(match.group(1).lower(), match.group(0)).rstrip("/") + "/"
        return re.sub(r"([A-Za-z]):[\\/]", root, text).replace("\\", "/")


def clang_cl(call, drives, config):
    program = PureWindowsPath(call["program"])
    folder = program.parent.name.lower()
    target = TARGETS.get(folder, TARGETS["x64"])
    command = [config["clang_cl"], f"--target={target}"]
    if target.startswith("aarch64"):
        # MinGW's headers, which stand in for Visual Studio's, know va_list on arm64 only
        # through GCC's builtins.
        command.append("-fgnuc-version=4.2.1")
    include = call.get("INCLUDE", "<unset>")
    if include != "<unset>":
        for folder in include.split(";"):
            if folder:
                command.append("/imsvc" + drives.path(folder))
    elif program.name.lower() == "clang-cl.exe":
        # Where INCLUDE is unset clang-cl finds Visual Studio's headers itself; cl.exe does not.
        for folder in config["clang_cl_include"]:
            command.append("/imsvc" + folder)
    # cl.exe reads `#include "C:/..."` as a path on that drive: each drive is a folder of the
    # same name in the last include folder.
    command.append("/imsvc" + config["drives"])
    command += [drives.path(arg) for arg in call["arg"]]
    return command


def llvm_lib(call, drives, config):
    return [config["llvm_lib"]] + [drives.path(arg) for arg in call["arg"]]


def mingw_gxx(call, drives, config):
    # As cl.exe (above), g++ reads `#include "C:/..."` as a path on that drive.
    args = [drives.path(arg) for arg in call["arg"]]
    return [config["gxx"], *args, "-idirafter", config["drives"]]


def mingw_ar(call, drives, config):
    return [config["ar"]] + [drives.path(arg) for arg in call["arg"]]


def vswhere(call, config):
    """Exit status and output of vswhere.exe for the arguments. -latest, -requires, -property
    and -format (json; else one property a line, or every one as text) answer as the installer's
    do; -products, -version, -utf8, -nologo, -prerelease, -all and -requiresAny are taken and
    change nothing here; any other is refused as vswhere.exe refuses it."""
    args = call["arg"]
    requires, prop, form, latest = [], None, "text", False
    at = 0
    while at < len(args):
        arg = args[at].lstrip("-/").lower()
        takes = arg in ("products", "requires", "property", "format", "version")
        values = []
        while takes and at + 1 < len(args) and not args[at + 1].startswith("-"):
            at += 1
            values.append(args[at])
        if arg == "requires":
            requires += values
        elif arg == "property":
            prop = values[0]
        elif arg == "format":
            form = values[0]
        elif arg == "latest":
            latest = True
        elif arg not in ("products", "version", "utf8", "nologo", "prerelease", "all",
                         "requiresany"):
            return 87, f"Error 0x57: Unknown parameter: {args[at]}\n"
        at += 1
    found = [i for i in config["installations"] if all(r in i["components"] for r in requires)]
    found.sort(key=lambda i: [int(p) for p in i["installationVersion"].split(".")], reverse=True)
    if latest:
        found = found[:1]
    if form == "json":
        keep = [{k: v for k, v in i.items() if k != "components" and (not prop or k == prop)}
                for i in found]
        return 0, json.dumps(keep, indent=2) + "\n"
    if prop:
        return 0, "".join(f"{i[prop]}\n" for i in found if prop in i)
    return 0, "".join(f"{k}: {v}\n" for i in found for k, v in i.items() if k != "components")


def answer(call_path, config):
    """The exit status and output of the tool called in `call_path`."""
    drives = Drives(config["prefix"])
    call = read_call(call_path)
    tool = PureWindowsPath(call["program"]).name.lower()
    if tool == "vswhere.exe":
        return vswhere(call, config)
    tools = {"cl.exe": clang_cl, "clang-cl.exe": clang_cl, "lib.exe": llvm_lib,
             "llvm-lib.exe": llvm_lib, "c++.exe": mingw_gxx, "g++.exe": mingw_gxx,
             "ar.exe": mingw_ar}
    if tool not in tools:
        return 98, f"stand-in: no Linux half for {tool}\n"
    env = {k: v for k, v in os.environ.items() if k not in ("INCLUDE", "LIB")}
    done = subprocess.run(tools[tool](call, drives, config), cwd=drives.path(call["cwd"]),
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    config = json.loads((HERE / "stand_in.json").read_text())
    call_path = Drives(config["prefix"]).path(sys.argv[1])
    try:
        status, output = answer(call_path, config)
    except Exception:  # noqa: BLE001 - the Windows half must hear of it, or it waits on
        status, output = 97, "stand-in: its Linux half failed\n" + traceback.format_exc()
    Path(call_path + ".out").write_text(output, encoding="utf-8")
    # Written whole under another name, then renamed: the Windows half reads it once it exists.
    Path(call_path + ".status.part").write_text(f"{status}\n")
    os.replace(call_path + ".status.part", call_path + ".status")


if __name__ == "__main__":
    main()
