#!/usr/bin/env python3
"""Checks that every link of an unpacked package's README resolves where the registry shows it.

Usage: readme_links.py <unpacked package folder>

The registry's page and the crate's documentation page both render the README from the package,
with no repository to resolve a relative path against. So a link may go to one of the README's
own headings, to a file the package holds, or to the crate's own documentation host; anything
else is reported, one line each, and the exit status is 1.
"""

import re
import sys
from pathlib import Path

DOCUMENTATION = "https://docs.rs/x690-literals/"

# `[text](target)` and `[label]: target`, outside code; `<url>` autolinks are not used.
INLINE = re.compile(r"\]\(([^)\s]+)\)")
DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(\S+)", re.MULTILINE)
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)
CODE_SPAN = re.compile(r"`[^`\n]*`")


def anchor(heading):
    """The fragment both renderers give a heading: lower case, punctuation dropped, spaces as -."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def main():
    package = Path(sys.argv[1])
    text = (package / "README.md").read_text(encoding="utf-8")
    prose = FENCE.sub("", text)
    anchors = {anchor(line.lstrip("#")) for line in prose.splitlines() if line.startswith("#")}
    targets = DEFINITION.findall(prose) + INLINE.findall(CODE_SPAN.sub("", prose))
    broken = []
    for target in targets:
        if target.startswith("#"):
            if target[1:] not in anchors:
                broken.append(f"{target} names no heading of the README")
        elif "://" in target:
            if not target.startswith(DOCUMENTATION):
                broken.append(f"{target} leaves the package and the crate's documentation")
        elif not (package / target.split("#")[0]).is_file():
            broken.append(f"{target} names no file of the package")
    for reason in broken:
        print(f"README.md: the link {reason}")
    if not targets:
        print("README.md: no links found; it has some, so this script misreads it")
        return 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
