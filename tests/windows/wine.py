"""A scratch Wine prefix for one run of the Windows suites, and the MinGW programs they need.

Wine's first start in a new prefix is slow, so a run makes one prefix, keeps its wineserver
up until the run ends, and every case reuses it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path, PureWindowsPath

MINGW_CC = "x86_64-w64-mingw32-gcc-posix"


def need(program, package):
    """The full path of `program`, or the run stops naming the Debian package that has it."""
    found = shutil.which(program)
    if not found:
        sys.exit(f"needs {program}: install the Debian package {package}")
    return found


def need_one(programs, package):
    """The full path of the first of `programs` there is, or the run stops as `need` does."""
    for program in programs:
        found = shutil.which(program)
        if found:
            return found
    return need(programs[-1], package)


def need_path(path, package):
    """`path` as text, or the run stops naming the Debian package that installs it."""
    if not Path(path).exists():
        sys.exit(f"needs {path}: install the Debian package {package}")
    return str(path)


def windows_path(path):
    """A Linux path as a Windows program under Wine sees it, on the Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def mingw_build(source, output, *flags):
    """Builds a Windows program from one C file with MinGW-w64, linked statically so that Wine
    needs none of MinGW's DLLs to start it."""
    subprocess.run([need(MINGW_CC, "gcc-mingw-w64-x86-64-posix"), "-O1", "-Wall", "-Werror",
                    "-static", *flags, "-o", str(output), str(source)], check=True)


class Prefix:
    """A new WINEPREFIX in a scratch folder, removed with its wineserver by `close`."""

    def __init__(self):
        self.wine = need("wine", "wine")
        need_path("/usr/lib/wine/wine64", "wine64")
        self.wineserver = need_path("/usr/lib/wine/wineserver", "wine64")
        # No space in the scratch folder's path: it is handed on to the stand-ins' Linux half
        # in a command line that Wine splits.
        self.scratch = Path(tempfile.mkdtemp(prefix="x690-wine-"))
        self.root = self.scratch / "prefix"
        self.base_env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.environ.get("HOME", str(self.scratch)),
            "WINEPREFIX": str(self.root),
            "WINEDEBUG": "-all",
            # Neither Mono nor Gecko is needed, and their installers would wait for a click.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }
        self.root.mkdir()
        subprocess.run([self.wineserver, "--persistent"], env=self.base_env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        booted = self.run(["wineboot", "--init"])
        if booted.returncode != 0:
            sys.exit(f"wineboot --init failed: {booted.stdout}{booted.stderr}")
        self.drive_c = self.root / "drive_c"
        # Wine's own PATH, which every Windows program here inherits.
        self.path = self.run(["cmd", "/c", "echo %PATH%"]).stdout.strip()

    def run(self, args, env=None, cwd=None):
        """Runs a Windows program to its end, or for at most ten minutes. Its output goes
        through files, not pipes: Wine's own background processes, which the first program in
        a prefix starts, would hold a pipe open long after."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([self.wine, *args], env=dict(self.base_env, **(env or {})),
                                  cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=600)
            out.seek(0)
            err.seek(0)
            done.stdout = out.read().decode("utf-8", "replace")
            done.stderr = err.read().decode("utf-8", "replace")
        return done

    def linux_path(self, path):
        """The Linux path of a C: or Z: path."""
        path = PureWindowsPath(path)
        drive = path.drive.upper()
        rest = Path(*path.parts[1:])
        if drive == "C:":
            return self.drive_c / rest
        if drive == "Z:":
            return Path("/") / rest
        raise ValueError(f"no drive {drive} in the prefix")

    def reg(self, *args):
        """Runs Wine's reg.exe with `args`, or the run stops with what it printed."""
        done = self.run(["reg", *args])
        if done.returncode != 0:
            sys.exit(f"wine reg {' '.join(args)} failed: {done.stdout}{done.stderr}")

    def close(self):
        subprocess.run([self.wineserver, "--kill"], env=self.base_env)
        subprocess.run([self.wineserver, "--wait"], env=self.base_env)
        shutil.rmtree(self.scratch, ignore_errors=True)
