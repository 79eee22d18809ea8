#!/usr/bin/env python3
"""Tables of what a release checks before anything is built: what it refuses, with its words, and what it takes."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import report, skip

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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

TEMPLATE = """g() { git -c user.name=tempcheck -c user.email=tests@tempcheck.invalid "$@"; }
mkdir -p "$1" && cp --parents cmake/{changelog,maintainer,source-date-epoch}.cmake \\
  CMakePresets.json README.md LICENSE 2024-7-14-3.cpp packaging/release.py packaging/README.txt.in "$1"
cd "$1" && printf %s "$2" >CHANGELOG && git init -q && g add -A && g commit -qm 1.0.1 && g tag -a v1.0.1 -m 1.0.1"""
RETAG = " && g commit -qam change && g tag -f -a v1.0.1 -m 1.0.1"  # the change, released as 1.0.1
AS_DEB = " && g add -A && g commit -qm more && g tag -a v1.0.1-2 -m mend"  # the change, as the .deb alone
MEND = "echo mended >>packaging/README.txt.in && g commit -qam mend && g tag -a "  # the packaging alone, and a tag
UNTAGGED = "HEAD is not tagged v1.0.1, nor v1.0.1-N"
EPOCH = "not a count of seconds since 1970 from 0 to 2147483647"
RELEASES = [
    (
        "",
        {},
        0,
        "tempcheck 1.0.1: tempcheck-1.0.1-Linux-x86_64.tar.gz, …, tempcheck_1.0.1-1_amd64.deb\n",
    ),
    (MEND + "v1.0.1-2 -m mend", {}, 0, "tempcheck 1.0.1: tempcheck_1.0.1-2_amd64.deb\n"),
    (
        MEND + "v1.0.1-999 -m x && g tag -a v1.0.0 -m x && g tag x",
        {},
        0,
        ": tempcheck_1.0.1-999_amd64.deb\n",
    ),
    (
        "sed -i 1iUnreleased CHANGELOG" + RETAG,
        {},
        1,
        'begins with "Unreleased": … after 1.0.1, … release',
    ),
    ("sed -i '1s/$/\\x00 hotfix/' CHANGELOG", {}, 1, "CHANGELOG:1: a control character, byte 00"),
    ("rm -rf .git && git init -q ..", {}, 1, "is not the top of a git work tree of its own"),
    ("echo more >>LICENSE", {}, 1, "release: the tree has changes that are not committed"),
    (
        "g update-index --assume-unchanged LICENSE && echo more >>LICENSE",
        {},
        1,
        "release: LICENSE: marked",
    ),
    (
        "g update-index --skip-worktree LICENSE && echo more >>LICENSE",
        {},
        1,
        "release: LICENSE: marked",
    ),
    (
        "g tag -d v1.0.1 && echo more >>LICENSE",
        {"GIT_DIR": "{template}/.git", "GIT_WORK_TREE": "{template}"},
        1,
        "release: the tree has changes that are not committed",
    ),
    ("g tag -d v1.0.1", {}, 1, UNTAGGED),
    ("g tag -d v1.0.1 && g tag -a 'v9.9.9\u2028v1.0.1' -m odd", {}, 1, UNTAGGED),
    (MEND + "'v1.0.1-1\u0660' -m odd", {}, 1, UNTAGGED),
    (MEND + "'v1.0.1-1\uff10' -m odd", {}, 1, UNTAGGED),
    (MEND + f"v1.0.1-{'2' * 240} -m long", {}, 1, UNTAGGED),
    (MEND + "v1.0.1-1000 -m long", {}, 1, UNTAGGED),
    ("g tag -a v1.0.1-2 -m both", {}, 1, "release: HEAD is tagged v1.0.1 and v1.0.1-2"),
    (
        MEND + "v1.0.1-1 -m first",
        {},
        1,
        "release: v1.0.1-1: the first .deb of 1.0.1 comes with the release",
    ),
    (
        "g tag -d v1.0.1 && g tag v1.0.1",
        {},
        1,
        "release: v1.0.1 is a lightweight tag; … git tag -a v1.0.1 -m",
    ),
    (
        "g tag -d v1.0.1 && " + MEND + "v1.0.1-2 -m mend",
        {},
        1,
        "no commit before HEAD is tagged v1.0.1",
    ),
    (
        "echo '// more' >>2024-7-14-3.cpp" + AS_DEB,
        {},
        1,
        "alone, yet 2024-7-14-3.cpp changed since v1.0.1",
    ),
    ("g mv 2024-7-14-3.cpp packaging/" + AS_DEB, {}, 1, "yet 2024-7-14-3.cpp changed since v1.0.1"),
    ("echo more >README.md.orig" + AS_DEB, {}, 1, "yet README.md.orig changed since v1.0.1"),
    ("", {"TEMPCHECK_PACKAGE_CONTACT": None}, 1, "release: TEMPCHECK_PACKAGE_CONTACT is not set"),
    (
        "",
        {"TEMPCHECK_PACKAGE_CONTACT": "Ada\u2028Lovelace <ada@example.org>"},
        1,
        "a control character or a line",
    ),
    ("", {"SOURCE_DATE_EPOCH": "18446744073709551616"}, 1, EPOCH),
    ("", {"SOURCE_DATE_EPOCH": "abc"}, 1, EPOCH),
    ("", {"SOURCE_DATE_EPOCH": "1" * 10000}, 1, EPOCH),
    (
        "echo '{' >CMakePresets.json" + RETAG,
        {},
        1,
        "release: CMake Error: Could not read presets from",
    ),
    (
        'sed -i \'s/"displayName": "tempcheck-VERSION-win64.zip", //\' CMakePresets.json' + RETAG,
        {},
        1,
        "release: package preset windows names no file",
    ),
    (
        "sed -i '/`tempcheck-VERSION-Linux-armhf.tar.gz`/d' README.md" + RETAG,
        {},
        1,
        "has no row for tempcheck-VERSION-Linux-armhf.tar.gz, which package preset linux-armhf makes",
    ),
    (
        "sed -i s/Linux-armhf/Linux-armel/ README.md" + RETAG,
        {},
        1,
        "names tempcheck-VERSION-Linux-armel.tar.gz",
    ),
    (
        "sed -i s/_amd64[.]deb/_amd64.txt/ CMakePresets.json README.md"
        + RETAG
        + " && "
        + MEND
        + "v1.0.1-2 -m x",
        {},
        1,
        "release: no package preset makes a .deb",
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


def changelog(opts, scratch, text, line, said):
    with open(os.path.join(scratch, "CHANGELOG"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    for way, done in read(opts, scratch, "changelog.cmake"):
        words = " ".join((done.stdout + done.stderr).split())
        if line is None and (
            done.returncode != 0 or way == "cmake -P" and done.stdout.strip() != said
        ):
            yield f"{way}: {text!r}: {words!r}, expected it taken as {said!r}"
        elif line and (
            done.returncode == 0 or f"CHANGELOG:{line}: " not in words or said not in words
        ):
            yield f"{way}: {text!r}: {words!r}, expected it refused on line {line} with {said!r}"


def maintainer(opts, scratch, value, *takes):
    marker = os.path.join(tempfile.mkdtemp(dir=scratch), "ran")
    value = value and value.replace("{cmake}", opts.cmake).replace("{marker}", marker)
    shown = 'message(NOTICE "maintainer: ${TEMPCHECK_PACKAGE_CONTACT}")'
    ways = read(opts, scratch, "maintainer.cmake", shown, TEMPCHECK_PACKAGE_CONTACT=value)
    for (way, done), taken in zip(ways, takes):
        said = done.stdout + done.stderr
        if taken and (done.returncode != 0 or f"maintainer: {value or PLACEHOLDER}\n" not in said):
            yield f"{way}: {value!r} refused, or not kept as given: {' '.join(said.split())!r}"
        elif not taken and (done.returncode == 0 or "TEMPCHECK_PACKAGE_CONTACT" not in said):
            yield f"{way}: {value!r} taken"
    if os.path.exists(marker):
        yield f"{value!r} ran a command"


def releases(opts, scratch, change, given, status, words):
    template = os.path.join(scratch, "template")
    if not os.path.exists(template):
        subprocess.run(["bash", "-ec", TEMPLATE, "-", template, RELEASED], cwd=ROOT, check=True)
    tree = os.path.join(tempfile.mkdtemp(dir=scratch), "tree")
    done = subprocess.run(
        ["bash", "-ec", f"{TEMPLATE}\n{change}", "-", tree, RELEASED],
        cwd=ROOT,
        capture_output=True,
        text=True,
    )
    base = dict(
        os.environ,
        TEMPCHECK_PACKAGE_CONTACT="Ada Lovelace <ada@example.org>",
        SOURCE_DATE_EPOCH=None,
    )
    env = {
        name: value.replace("{template}", template)
        for name, value in {**base, **given}.items()
        if value is not None
    }
    release = subprocess.run(
        [sys.executable, os.path.join(tree, "packaging", "release.py"), "--check"],
        cwd=scratch,
        env=env,
        capture_output=True,
        encoding="utf-8",
    )
    pattern = re.escape(words).replace("…", ".*")
    said = release.stdout if status == 0 else release.stderr
    if done.returncode or release.returncode != status or not re.search(pattern, said):
        yield (
            f"{change!r} {given}: {done.stderr + release.stdout + release.stderr!r}, expected {status} and "
            f"{words!r}"
        )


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
    if opts.mode == "releases" and not shutil.which("git"):
        skip("no git to make the releases with")
    check, table, success = CHECKS[opts.mode]
    with tempfile.TemporaryDirectory() as scratch:
        wrong = [problem for row in table for problem in check(opts, scratch, *row)]
    sys.exit(0 if report(wrong, f"{len(table)} {success}") else 1)
