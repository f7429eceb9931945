#!/usr/bin/env python3
"""Windows as its users have it, under Wine: the crate's build script as a Windows program for
MSVC hosts (msvc_cases.py), and the MinGW proc-macro DLL loaded without MinGW on PATH
(mingw_dll.py). One Wine prefix serves the whole run.

    python3 tests/windows/run_under_wine.py                 # every case
    python3 tests/windows/run_under_wine.py --only NAME     # some of them, by name
    python3 tests/windows/run_under_wine.py --crate DIR     # another checkout's build script
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import build_script  # noqa: E402
import mingw_dll  # noqa: E402
import msvc_cases  # noqa: E402
import stand_ins  # noqa: E402
import wine  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
DLL_CASE = "MinGW: the proc-macro DLL loads without MinGW on PATH"
# Under load, Wine now and then fails to start a process with ERROR_INTERNAL_ERROR, which the
# build script reports as it would any tool it cannot run. That is Wine failing, not the case:
# such a case runs once more.
WINE_INTERNAL_ERROR = "(os error 1359)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--crate", type=Path, default=REPO, help="the checkout to build")
    parser.add_argument("--only", action="append", help="a case to run, by name; repeatable")
    args = parser.parse_args()
    crate = args.crate.resolve()
    prefix = wine.Prefix()
    try:
        machine = stand_ins.Machine(prefix)
        script = prefix.scratch / "build-script-build.exe"
        build_script.compile_for_windows(crate, script)
        runs = [(case.name, lambda case=case: msvc_cases.check(case, machine, script, crate))
                for case in msvc_cases.cases(prefix.path)]
        runs.append((DLL_CASE, lambda: mingw_dll.check(machine, script, crate)))
        passed = failed = 0
        for name, run in runs:
            if args.only and name not in args.only:
                continue
            wrong = run()
            if any(WINE_INTERNAL_ERROR in what for what in wrong):
                print(f"again {name}: Wine failed to start a process", flush=True)
                wrong = run()
            print(f"{'FAIL' if wrong else 'ok  '} {name}", flush=True)
            for what in wrong:
                print("    " + what, flush=True)
            passed += not wrong
            failed += bool(wrong)
        print(f"windows under wine: {passed} passed, {failed} failed")
        sys.exit(1 if failed or not passed else 0)
    finally:
        prefix.close()


if __name__ == "__main__":
    main()
