#!/usr/bin/env python3
"""`page PAGE`: the manual page as man, groff and mandoc read it. `examples PAGE README`: the
answers that the page and README.md show, held to tests/model.py. outline() is what the Windows
zip's text of the page is held to."""

import argparse
import os
import re
import shutil
import subprocess
import sys

from harness import TIMEOUT, report, skip
from model import ANSWERS, answer, read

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


def section(source, name):
    return source.partition(f"\n.SH {name}\n")[2].split("\n.SH ")[0]


def typed(text):
    """The bytes that an input written in the page stands for: roff's escapes undone, and each
    <XX YY> those bytes."""
    text = text.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(rb"<([0-9A-F ]+)>", lambda m: bytes.fromhex(m.group(1).decode()), text.encode())


def examples(opts):
    """The page's answers, table of examples and bytes for -5, and README.md's example, as the
    model answers them."""
    with open(opts.page, encoding="utf-8") as f:
        source = f.read()
    wrong = []
    described = section(source, "DESCRIPTION").split("\n.SS ")[0]
    listed = described.count("\n.TP\n")
    if listed != len(ANSWERS):
        wrong.append(f"DESCRIPTION lists {listed} answers, where the model has {len(ANSWERS)}")
    for one in ANSWERS:
        points = " ".join(f"U+{ord(c):04X}" for c in one.text)
        if points not in described or one.gbk.hex(" ").upper() not in described:
            wrong.append(f"DESCRIPTION does not give {one.name}: {points}, {one.gbk.hex(' ')}")
    table = section(source, "EXAMPLES").partition(".TS\n")[2].partition(".TE\n")[0]
    rows = [row.split("\t") for row in table.split("\n") if "\t" in row]
    for inputs, readings, name in rows:
        inputs, readings = inputs.split(", "), readings.split(", ")
        for data, reading in zip(
            inputs, readings * len(inputs) if len(readings) == 1 else readings
        ):
            value = read(typed(data))[0]
            if str(value) != typed(reading).decode() or answer(value).name != name:
                wrong.append(
                    f"EXAMPLES: {data} reads {value}, answered {answer(value).name}, where the "
                    f"table says {reading}, {name}"
                )
    shown = re.search(
        r"^\$ printf \\-\\- (\S+) \| tempcheck \| od \\-An \\-tx1\n (.*)$", source, re.M
    )
    if not shown or shown.group(2) != answer(read(typed(shown.group(1)))[0]).gbk.hex(" "):
        wrong.append("EXAMPLES: the bytes shown for printf | tempcheck | od are not the answer")
    with open(opts.readme, encoding="utf-8") as f:
        readme = f.read()
    shown = re.search(
        r"^    \$ echo (\S+) \| tempcheck \| iconv -f GBK -t UTF-8\n    (.*)\$$", readme, re.M
    )
    if not shown or shown.group(2) != answer(read(shown.group(1).encode() + b"\n")[0]).text:
        wrong.append("README.md: the answer shown after echo | tempcheck | iconv is not the answer")
    return report(wrong, f"{len(rows)} rows of examples, and the answers shown, as the model says")


def page(opts):
    """The page as man, groff and mandoc read it: no warning, its sections, its version."""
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
    return report(wrong, f"{os.path.basename(opts.page)}: clean, {len(sections)} sections in order")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    modes = parser.add_subparsers(dest="mode", required=True)
    page_mode = modes.add_parser("page", help=page.__doc__)
    page_mode.add_argument("page")
    page_mode.add_argument("--version", required=True)
    examples_mode = modes.add_parser("examples", help=examples.__doc__)
    examples_mode.add_argument("page")
    examples_mode.add_argument("readme")
    opts = parser.parse_args()
    sys.exit(0 if {"page": page, "examples": examples}[opts.mode](opts) else 1)
