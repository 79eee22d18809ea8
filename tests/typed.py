#!/usr/bin/env python3
"""Tables of what a release checks before anything is built: what it refuses, with its words, and what it takes."""

import argparse
import multiprocessing.pool
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass, field

from harness import report, shown, skip

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOCK = threading.Lock()
RELEASED = "1.0.1 (2026-12-21)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n"
HEADINGS = "1.0.1 2026-12-21\n1.0.0 2026-12-20"
CHANGELOGS = [
    ("Unreleased\n\n  * Three;\n    [and more].\n\n" + RELEASED, None, "Unreleased\n" + HEADINGS),
    (RELEASED, None, HEADINGS),
    ("1.0.0 (2024-02-29)\n\n  * One.\n", None, "1.0.0 2024-02-29"),
    (RELEASED.replace("\n", "\r\n"), 1, "a control character, byte 0d"),
    ("\ufeffUnreleased\n\n" + RELEASED, 1, '"\ufeffUnreleased" is none of'),
    ("\n" + RELEASED, 1, '"" is none of'),
    ("Unreleased \n\n" + RELEASED, 1, '"Unreleased " is none of'),
    ("1.0.1 (2026-12-21) \n\n  * Two.\n", 1, '"1.0.1 (2026-12-21) " is none of'),
    ("Unreleased\n\n\u00a0 * Three.\n\n" + RELEASED, 3, '* Three." is none of'),
    ("Unreleased\n\n \u3000* Three.\n\n" + RELEASED, 3, '* Three." is none of'),
    ("Unreleased\n\n\t* Three.\n\n" + RELEASED, 3, "a control character, byte 09"),
    ("1.0.1 (2026-12-21)\0 hotfix\n\n  * Two.\n", 1, "a control character, byte 00"),
    ("Unreleased\n\n  * Three\0.\n\n" + RELEASED, 3, "a control character, byte 00"),
    ("Unreleased\n\n  * Three\x7f.\n\n" + RELEASED, 3, "a control character, byte 7f"),
    ("Unreleased\n * Three.\n\n" + RELEASED, 2, '" * Three." is none of'),
    ("Next\n\n" + RELEASED, 1, '"Next" is none of'),
    (
        "1.0.1 (2026-12-21)\n\n  * Two.\n\nUnreleased\n\n1.0.0 (2026-12-20)\n",
        5,
        '"Unreleased" is none of',
    ),
    (RELEASED + "\nUnreleased\n", 9, '"Unreleased" is none of'),
    ("Unreleased\n\nUnreleased\n\n" + RELEASED, 3, '"Unreleased" is none of'),
    ("Unreleased\n\n  * Three.\n", 3, "no release: CHANGELOG needs a heading"),
    ("1.010.0 (2026-12-21)\n\n  * Two.\n", 1, '"1.010.0 (2026-12-21)" is none of'),
    ("1.0.65536 (2026-12-21)\n\n  * Two.\n", 1, "more than 65535"),
    ("18446744073709551616.0.0 (2026-12-21)\n\n  * Two.\n", 1, "more than 65535"),
    ("1.0 (2026-12-21)\n\n  * Two.\n", 1, '"1.0 (2026-12-21)" is none of'),
    ("1.0.0 (0000-01-01)\n\n  * One.\n", 1, "dated 0000-01-01, which is no day from 1970 on"),
    ("1.0.0 (1969-12-31)\n\n  * One.\n", 1, "dated 1969-12-31, which is no day"),
    ("1.0.0 (2026-02-29)\n\n  * One.\n", 1, "dated 2026-02-29, which is no day"),
    ("1.0.0 (2026-13-01)\n\n  * One.\n", 1, "dated 2026-13-01, which is no day"),
    (
        "1.0.0 (2026-12-21)\n\n  * Two.\n\n1.0.1 (2026-12-20)\n\n  * One.\n",
        5,
        "is not a higher version than 1.0.1",
    ),
    (
        "1.0.1 (2026-12-20)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n",
        5,
        "not after 2026-12-20",
    ),
]

PLACEHOLDER = "tempcheck developers <maintainer@tempcheck.invalid>"
# Each maintainer (None: unset), and whether cmake -P and configure take it.
MAINTAINERS = [
    ("Ada Lovelace <ada@example.org>", True, True),
    ("Zoë Ñandú 张三 <zoe@example.org>", True, True),
    ("Seán O'Brien <sean@example.org>", True, True),
    ("X <x@example.org>", True, True),
    (None, False, True),
    (PLACEHOLDER, False, True),
    (
        'Real Name")\nexecute_process(COMMAND "{cmake}" -E touch "{marker}")\nset(x "y <a@example.org>',
        False,
        False,
    ),
    (
        'Real Name") execute_process(COMMAND "{cmake}" -E touch "{marker}") set(x "y <a@example.org>',
        False,
        False,
    ),
    ("X\nDepends: evil\nHomepage: z <a@example.org>", False, False),
    ("X\rDepends: evil <a@example.org>", False, False),
    ("X\u0085Depends: evil <a@example.org>", False, False),
    ("X\u2028Depends: evil <a@example.org>", False, False),
    ("X\u2029Depends: evil <a@example.org>", False, False),
    ("X\u009b31m <a@example.org>", False, False),
    ("Dollar ${CMAKE_COMMAND} $ENV{HOME} <a@example.org>", False, False),
    ("Back\\slash <a@example.org>", False, False),
    ("Tick `touch {marker}` <a@example.org>", False, False),
    ("List;Separator <a@example.org>", False, False),
    ("No Address", False, False),
    ("<a@example.org>", False, False),
    (" Leading Space <a@example.org>", False, False),
    ("Two <a@example.org> <b@example.org>", False, False),
    ("Spaced <a @example.org>", False, False),
]

# The release's tree, committed and tagged v1.0.1; each row changes a copy of it with its shell
# commands (g: git as the tree's committer; $home: an empty home of the row's own), then runs
# release.py --check in it, with the row's environment over the test's.
TEMPLATE = """mkdir -p "$1" && cp --parents cmake/*.cmake CMakePresets.json README.md LICENSE \\
  .gitignore 2024-7-14-3.cpp packaging/release.py "$1"
cd "$1" && printf %s "$2" >CHANGELOG && git init -q && g add -A && g commit -qm 1.0.1 &&
  g tag -a v1.0.1 -m 1.0.1"""
GIT = 'g() { git -c user.name=tempcheck -c user.email=tests@tempcheck.invalid "$@"; }'
RETAG = " && g commit -qam change && g tag -f -a v1.0.1 -m 1.0.1"  # the change, released as 1.0.1
# A hook that git's file-system monitor runs, which says that nothing has changed.
HOOK = """printf '#!/bin/sh\\ntouch "%s"\\nprintf "token\\\\0"\\n' "$ran" >"$home/hook" &&
  chmod +x "$home/hook" """
UNTAGGED = "release: HEAD is not tagged v1.0.1, and no commit is"
DIFFERS = "release: the tree differs from HEAD, which is what a release builds: LICENSE"
BUILDS = "CTEST_PARALLEL_LEVEL, GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM, HOME, LC_ALL, PATH, "
BUILDS += "SOURCE_DATE_EPOCH, TEMPCHECK_PACKAGE_CONTACT\n"
FLAGS = {"CXXFLAGS": "-include evil.h", "CPPFLAGS": "-DX", "LDFLAGS": "-Wl,-evil", "TMPDIR": None}
FLAGS |= {"CMAKE_GENERATOR": "Ninja", "DEB_CXXFLAGS_APPEND": "-O0", "GIT_DIR": "/nowhere"}


@dataclass
class Release:
    change: str  # shell commands run in a copy of the tree
    status: int  # release.py --check's
    words: str  # in what it says (… for anything); on stdout where it takes the tree, else stderr
    env: dict = field(default_factory=dict)  # over the test's environment; None unsets


RELEASES = [
    Release(
        "",
        0,
        "tempcheck 1.0.1: tempcheck-1.0.1-Linux-x86_64.tar.gz, …, tempcheck_1.0.1-1_amd64.deb\n",
    ),
    Release("", 0, f"The builds' environment: {BUILDS}", env=FLAGS),
    Release("sed -i 1iUnreleased CHANGELOG" + RETAG, 1, 'begins with "Unreleased": … after 1.0.1'),
    Release("sed -i '1s/$/\\x00 hotfix/' CHANGELOG" + RETAG, 1, "CHANGELOG:1: "),
    Release("rm -rf .git && git init -q ..", 1, "is not the top of a git work tree of its own"),
    Release("echo more >>LICENSE", 1, DIFFERS),
    Release("g update-index --assume-unchanged LICENSE && echo more >>LICENSE", 1, DIFFERS),
    Release("g update-index --skip-worktree LICENSE && echo more >>LICENSE", 1, DIFFERS),
    Release(
        "echo more >notes.txt", 1, "differs from HEAD, which is what a release builds: notes.txt"
    ),
    Release("printf '[core]\\n\\tautocrlf = true\\n' >>.git/config", 0, "tempcheck 1.0.1: "),
    Release(
        f'{HOOK} && printf \'[core]\\n\\tfsmonitor = %s\\n\' "$home/hook" >"$home/.gitconfig" &&'
        " g status >/dev/null && echo more >>LICENSE",
        1,
        DIFFERS,
        env={"HOME": "{home}", "GIT_CONFIG_GLOBAL": None},
    ),
    Release(f'{HOOK} && g config core.fsmonitor "$home/hook" && echo more >>LICENSE', 1, DIFFERS),
    Release(
        "g tag -d v1.0.1 && echo more >>LICENSE",
        1,
        DIFFERS,
        env={"GIT_DIR": "{template}/.git", "GIT_WORK_TREE": "{template}"},
    ),
    Release("g tag -d v1.0.1", 1, UNTAGGED),
    Release("g tag -d v1.0.1 && g tag -a 'v9.9.9\u2028v1.0.1' -m odd", 1, UNTAGGED),
    Release("g tag -d v1.0.1 && g tag -a v1.0.1-2 -m mend", 1, UNTAGGED),
    Release("g tag -d v1.0.1 && g tag -a v1.0.1\uff10 -m odd", 1, UNTAGGED),
    Release(
        "g commit -q --allow-empty -m later",
        1,
        "release: v1.0.1 is on … (1.0.1), not on HEAD (…): a release is the commit it tags",
    ),
    Release(
        "g tag -d v1.0.1 && g tag v1.0.1", 1, "v1.0.1 is a lightweight tag; … git tag -a v1.0.1 -m"
    ),
    Release("", 1, "TEMPCHECK_PACKAGE_CONTACT is not set", env={"TEMPCHECK_PACKAGE_CONTACT": None}),
    Release(
        "",
        1,
        "TEMPCHECK_PACKAGE_CONTACT",
        env={"TEMPCHECK_PACKAGE_CONTACT": "Ada\u2028Lovelace <ada@example.org>"},
    ),
    Release("", 1, "SOURCE_DATE_EPOCH", env={"SOURCE_DATE_EPOCH": "18446744073709551616"}),
    Release("", 1, "SOURCE_DATE_EPOCH", env={"SOURCE_DATE_EPOCH": "abc"}),
    Release("", 1, "SOURCE_DATE_EPOCH", env={"SOURCE_DATE_EPOCH": "1" * 10000}),
    Release(
        "echo '{' >CMakePresets.json" + RETAG,
        1,
        "release: CMake Error: Could not read presets from",
    ),
    Release(
        'sed -i \'s/"TEMPCHECK_PACKAGE": "tempcheck-VERSION-win64.zip", //\' CMakePresets.json'
        + RETAG,
        1,
        "release: package preset windows's configure preset sets no TEMPCHECK_PACKAGE",
    ),
    Release(
        "sed -i '/`tempcheck-VERSION-Linux-armhf.tar.gz`/d' README.md" + RETAG,
        1,
        'table under "## Get it" has no row for tempcheck-VERSION-Linux-armhf.tar.gz (linux-armhf)',
    ),
    Release(
        "sed -i s/Linux-armhf/Linux-armel/ README.md" + RETAG,
        1,
        "names tempcheck-VERSION-Linux-armel.tar.gz, which no preset makes",
    ),
    Release(
        "sed -i s/Linux-armhf.tar.gz/Linux-armv7.tar.gz/ CMakePresets.json" + RETAG,
        1,
        "has no row for tempcheck-VERSION-Linux-armv7.tar.gz (linux-armhf)",
    ),
]


def read(opts, scratch, name, body="", **given):
    project = tempfile.mkdtemp(dir=scratch)
    script = shutil.copy(os.path.join(ROOT, "cmake", name), project)
    with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(
            f'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\ninclude("{script}")\n{body}\n'
        )
    env = {
        variable: value for variable, value in {**os.environ, **given}.items() if value is not None
    }
    return [
        (
            way,
            subprocess.run([opts.cmake, *command], capture_output=True, env=env, encoding="utf-8"),
        )
        for way, command in (
            ("cmake -P", ["-P", script]),
            ("configure", ["-S", project, "-B", project]),
        )
    ]


def changelog(opts, scratch, row):
    text, line, said = row
    place = tempfile.mkdtemp(dir=scratch)  # the row's own, beside the others running
    with open(os.path.join(place, "CHANGELOG"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    for way, done in read(opts, place, "changelog.cmake"):
        words = " ".join((done.stdout + done.stderr).split())
        if line is None and (
            done.returncode != 0 or way == "cmake -P" and done.stdout.strip() != said
        ):
            yield f"{way}: {text!r}: {words!r}, expected it taken as {said!r}"
        elif line and (
            done.returncode == 0 or f"CHANGELOG:{line}: " not in words or said not in words
        ):
            yield f"{way}: {text!r}: {words!r}, expected it refused on line {line} with {said!r}"


def maintainer(opts, scratch, row):
    value, *takes = row
    marker = os.path.join(tempfile.mkdtemp(dir=scratch), "ran")
    value = value and value.replace("{cmake}", opts.cmake).replace("{marker}", marker)
    echo = 'message(NOTICE "maintainer: ${TEMPCHECK_PACKAGE_CONTACT}")'
    ways = read(opts, scratch, "maintainer.cmake", echo, TEMPCHECK_PACKAGE_CONTACT=value)
    for (way, done), taken in zip(ways, takes):
        said = done.stdout + done.stderr
        if taken and (done.returncode != 0 or f"maintainer: {value or PLACEHOLDER}\n" not in said):
            yield f"{way}: {value!r} refused, or not kept as given: {' '.join(said.split())!r}"
        elif not taken and (done.returncode == 0 or "TEMPCHECK_PACKAGE_CONTACT" not in said):
            yield f"{way}: {value!r} taken"
    if os.path.exists(marker):
        yield f"{value!r} ran a command"


def releases(opts, scratch, row):
    template = os.path.join(scratch, "template")
    with LOCK:  # made once, for every row
        if not os.path.exists(template):
            made = f"{GIT}\n{TEMPLATE}"
            subprocess.run(["bash", "-ec", made, "-", template, RELEASED], cwd=ROOT, check=True)
    place = tempfile.mkdtemp(dir=scratch)
    tree, home, ran = (os.path.join(place, name) for name in ("tree", "home", "ran"))
    os.mkdir(home)
    shutil.copytree(template, tree, symlinks=True)
    change = f"{GIT}\nhome={shlex.quote(home)} ran={shlex.quote(ran)}\n{row.change}"
    done = subprocess.run(["bash", "-ec", change], cwd=tree, capture_output=True, text=True)
    env = dict(os.environ, TEMPCHECK_PACKAGE_CONTACT="Ada Lovelace <ada@example.org>")
    env.pop("SOURCE_DATE_EPOCH", None)
    for name, value in row.env.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value.replace("{template}", template).replace("{home}", home)
    release = subprocess.run(
        [sys.executable, os.path.join(tree, "packaging", "release.py"), "--check"],
        cwd=scratch,
        env=env,
        capture_output=True,
        encoding="utf-8",
    )
    pattern = re.escape(row.words).replace("…", ".*")
    said = release.stdout if row.status == 0 else release.stderr
    if done.returncode or release.returncode != row.status or not re.search(pattern, said):
        said = shown((done.stderr + release.stdout + release.stderr).encode(), 400)
        yield f"{row.change!r} {row.env}: {said}, expected {row.status} and {row.words!r}"
    if os.path.exists(ran):
        yield f"{row.change!r}: a hook ran"


CHECKS = {
    "changelog": (changelog, CHANGELOGS, "CHANGELOGs taken or refused as expected, both ways"),
    "maintainer": (
        maintainer,
        MAINTAINERS,
        "maintainers taken or refused as expected; none ran a command",
    ),
    "releases": (releases, RELEASES, "releases taken or refused as expected"),
}

if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument(
        "mode", choices=[*CHECKS, "facts"], help="the table to check, the test of the same name"
    )
    parser.add_argument("--cmake", default="cmake", help="the cmake to run")
    opts = parser.parse_args()
    for name in [name for name in os.environ if name.startswith("GIT_")]:
        del os.environ[name]  # git, and release.py, are given their trees
    os.environ.update(GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
    os.environ["PATH"] = os.pathsep.join(
        filter(None, [os.path.dirname(opts.cmake), os.environ.get("PATH")])
    )
    if (
        opts.mode == "facts"
    ):  # release.py's check of README.md's table against the package presets, on this tree
        os.execv(
            sys.executable, [sys.executable, os.path.join(ROOT, "packaging", "release.py"), "facts"]
        )
    if opts.mode == "releases" and not sys.platform.startswith("linux"):
        skip("a release is made on Linux (docs/releasing.md), with GNU's tools")
    if opts.mode == "releases" and not shutil.which("git"):
        skip("no git to make the releases with")
    check, table, success = CHECKS[opts.mode]
    with tempfile.TemporaryDirectory() as scratch:
        with multiprocessing.pool.ThreadPool() as pool:  # the rows, side by side
            found = pool.map(lambda row: list(check(opts, scratch, row)), table)
    wrong = [problem for problems in found for problem in problems]
    sys.exit(0 if report(wrong, f"{len(table)} {success}") else 1)
