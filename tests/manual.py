#!/usr/bin/env python3
"""The manual page as man, groff and mandoc read it; outline() is what the Windows zip's text of it is held to."""

import argparse
import os
import re
import shutil
import subprocess
import sys

from harness import TIMEOUT, report, skip

SECTION_ORDER = [
    "NAME",
    "SYNOPSIS",
    "CONFIGURATION",
    "DESCRIPTION",
    "OPTIONS",
    "EXIT STATUS",
    "RETURN VALUE",
    "ERRORS",
    "ENVIRONMENT",
    "FILES",
    "ATTRIBUTES",
    "VERSIONS",
    "STANDARDS",
    "HISTORY",
    "NOTES",
    "CAVEATS",
    "BUGS",
    "EXAMPLES",
    "AUTHORS",
    "REPORTING BUGS",
    "COPYRIGHT",
    "SEE ALSO",
]
REQUIRED = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"]


def outline(page):
    """The page's date and version as its .TH line gives them (None, None where it has none), and its headings."""
    with open(page, encoding="utf-8") as f:
        source = f.read()
    th = re.search(r"^\.TH \S+ 1 (\S+) \"tempcheck ([^\"]+)\"", source, re.M)
    return (th.groups() if th else (None, None)), [
        s.strip('"') for s in re.findall(r"^\.SH (.+)$", source, re.M)
    ]


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("page")
    parser.add_argument("--version", required=True)
    opts = parser.parse_args()
    if missing := [
        tool for tool in ("man", "groff", "mandoc", "lexgrog") if not shutil.which(tool)
    ]:
        skip(f"{', '.join(missing)} not installed (Debian: man-db, groff-base, mandoc)")
    whatis = subprocess.run(["lexgrog", opts.page], capture_output=True, text=True).stdout
    entry = re.search(r'"(.*)"', whatis)
    # whatis and apropos print the name padded to 20 columns, then " (1) - ".
    fits = entry and len(entry.group(1).replace(" - ", " (1)" + " " * 7 + " - ", 1)) <= 80
    wrong = [] if fits else [f"the whatis entry {whatis.strip()!r} does not fit 80 columns"]
    runs = [
        (["mandoc", "-Tlint", opts.page], {}),
        (["groff", "-t", "-man", "-ww", "-z", opts.page], {}),
    ]
    runs += [
        (["man", "--warnings", "-l", opts.page], {"LC_ALL": locale, "MANWIDTH": width})
        for locale in ("C", "C.UTF-8")
        for width in ("80", "132")
    ]
    for command, env in runs:
        result = subprocess.run(
            command, capture_output=True, env=dict(os.environ, **env), timeout=TIMEOUT
        )
        said = (result.stderr if command[0] == "man" else result.stdout + result.stderr).decode(
            errors="replace"
        )
        if result.returncode != 0 or said:
            wrong.append(f"{' '.join(command)} {env or ''}: status {result.returncode}, {said!r}")
        if env and "\u2010" in result.stdout.decode("utf-8", errors="replace"):
            wrong.append(
                f"LC_ALL={env['LC_ALL']} MANWIDTH={env['MANWIDTH']}: a word is hyphenated (U+2010)"
            )
    (_, version), sections = outline(opts.page)
    wrong += [] if version == opts.version else [f".TH does not name version {opts.version}"]
    order = [SECTION_ORDER.index(s) for s in sections if s in SECTION_ORDER]
    if len(order) != len(sections) or order != sorted(order):
        wrong.append(f"sections unknown to man-pages(7) or out of its order: {sections}")
    wrong += [f"no section {s}" for s in REQUIRED if s not in sections]
    sys.exit(
        0
        if report(wrong, f"{os.path.basename(opts.page)}: clean, {len(sections)} sections in order")
        else 1
    )
