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
from dataclasses import astuple, dataclass, field, is_dataclass

from harness import report, shown, skip

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOCK = threading.Lock()
RELEASED = "1.0.1 (2026-12-21)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n"
HEADINGS = "1.0.1 2026-12-21\n1.0.0 2026-12-20"
THIRD = "Unreleased\n\n{}\n\n" + RELEASED  # line 3 as given
CHANGELOGS = [
    # (CHANGELOG, None, the headings that cmake -P prints) or (CHANGELOG, its line refused, the words
    # after "CHANGELOG:LINE: "); a fourth, SOURCE_DATE_EPOCH as given, taken, or refused where the line
    # is "SOURCE_DATE_EPOCH". "\udcXX" is byte XX alone (surrogateescape), which is no UTF-8.
    ("Unreleased\n\n  * Three;\n    [and more].\n\n" + RELEASED, None, "Unreleased\n" + HEADINGS),
    (RELEASED, None, HEADINGS),
    ("1.0.0 (2024-02-29)\n\n  * One.\n", None, "1.0.0 2024-02-29"),
    (THIRD.format("  * [a;b\\"), None, "Unreleased\n" + HEADINGS),
    (THIRD.format("  * ]a\\;b ${CMAKE_COMMAND} $ENV{HOME}"), None, "Unreleased\n" + HEADINGS),
    (THIRD.format("  * 温度低于零，Zoë Ñandú “çà” 😀"), None, "Unreleased\n" + HEADINGS),
    (THIRD.format("  * 一\u3000二"), None, "Unreleased\n" + HEADINGS),
    ("1.0.0 (1980-01-01)\n\n  * One.\n", None, "1.0.0 1980-01-01"),
    ("1.0.0 (2038-01-19)\n\n  * One.\n", None, "1.0.0 2038-01-19"),
    (RELEASED, None, HEADINGS, "315532800"),
    (RELEASED, None, HEADINGS, "2147483647"),
    (RELEASED, "SOURCE_DATE_EPOCH", "is 315532799, before 315532800 (1980-01-01", "315532799"),
    (RELEASED, "SOURCE_DATE_EPOCH", "is 2147483648, after 2147483647 (2038-01-19", "2147483648"),
    (RELEASED, "SOURCE_DATE_EPOCH", "is 18446744073709551616, after", "18446744073709551616"),
    (RELEASED, "SOURCE_DATE_EPOCH", 'is "0315532800", not a count of seconds', "0315532800"),
    (RELEASED, "SOURCE_DATE_EPOCH", 'is "", not a count of seconds', ""),
    (RELEASED, "SOURCE_DATE_EPOCH", 'is "1<U+202E>5e9", not a count of seconds', "1\u202e5e9"),
    (RELEASED.replace("\n", "\r\n"), 1, 'U+000D, a control, in "1.0.1 (2026-12-21)<U+000D>"\n'),
    ("\ufeffUnreleased\n\n" + RELEASED, 1, 'U+FEFF, a format character, in "<U+FEFF>Un'),
    ("", 1, 'no release: CHANGELOG needs a heading "VERSION (YYYY-MM-DD)"'),
    ("\n" + RELEASED, 1, '"" is none of'),
    ("Unreleased \n\n" + RELEASED, 1, '"Unreleased " is none of'),
    ("1.0.1 (2026-12-21) \n\n  * Two.\n", 1, '"1.0.1 (2026-12-21) " is none of'),
    (THIRD.format("\u00a0 * Three."), 3, '"\u00a0 * Three." (beyond ASCII: U+00A0) is none of'),
    (THIRD.format(" \u3000* Three."), 3, '" \u3000* Three." (beyond ASCII: U+3000) is none of'),
    (THIRD.format("  * 一 "), 3, '"  * 一 " (beyond ASCII: U+4E00) is none of'),
    (THIRD.format("x ${CMAKE_COMMAND} $ENV{HOME} y"), 3, '"x ${CMAKE_COMMAND} $ENV{HOME} y" is'),
    (THIRD.format("\t* Three."), 3, 'U+0009, a control, in "<U+0009>* Three."'),
    (
        "1.0.1 (2026-12-21)\0 hotfix\n\n  * Two.\n",
        1,
        'U+0000, a control, in "1.0.1 (2026-12-21)<U+0000> h',
    ),
    (THIRD.format("  * A\0."), 3, 'U+0000, a control, in "  * A<U+0000>."'),
    (THIRD.format("  * A\x7f."), 3, 'U+007F, a control, in "  * A<U+007F>."'),
    (THIRD.format("  * A\u0085."), 3, 'U+0085, a control, in "  * A<U+0085>."'),
    (THIRD.format("  * A\u009b."), 3, 'U+009B, a control, in "  * A<U+009B>."'),
    (THIRD.format("  * A\udc85."), 3, 'byte 85, not UTF-8, in "  * A<byte 85>."'),
    (THIRD.format("  * A\udcff."), 3, 'byte FF, not UTF-8, in "  * A<byte FF>."'),
    (THIRD.format("  \udcc0\udcaf"), 3, 'byte C0, not UTF-8, in "  <byte C0><byte AF>"'),
    (
        THIRD.format("  \udce0\udc80\udcaf"),
        3,
        'byte E0, not UTF-8, in "  <byte E0><byte 80><byte AF>"',
    ),
    (
        THIRD.format("  \udced\udca0\udc80"),
        3,
        'byte ED, not UTF-8, in "  <byte ED><byte A0><byte 80>"',
    ),
    (THIRD.format("  \udce4\udcb8"), 3, 'byte E4, not UTF-8, in "  <byte E4><byte B8>"'),
    (
        THIRD.format("  \udcf4\udc90\udc80\udc80"),
        3,
        'byte F4, not UTF-8, in "  <byte F4><byte 90><byte 80><byte 80>"',
    ),
    (THIRD.format("  * A\u2028."), 3, 'U+2028, a line separator, in "  * A<U+2028>."'),
    (THIRD.format("  * A\u2029."), 3, 'U+2029, a paragraph separator, in "  * A<U+2029>."'),
    (THIRD.format("  * A\u202e."), 3, 'U+202E, a format character, in "  * A<U+202E>."'),
    (THIRD.format("  * A\u061c."), 3, 'U+061C, a format character, in "  * A<U+061C>."'),
    (THIRD.format("  * A\u2066."), 3, 'U+2066, a format character, in "  * A<U+2066>."'),
    (THIRD.format("  * A\u200b."), 3, 'U+200B, a format character, in "  * A<U+200B>."'),
    (THIRD.format("  * A\ufeff."), 3, 'U+FEFF, a format character, in "  * A<U+FEFF>."'),
    (THIRD.format("  * A\u00ad."), 3, 'U+00AD, a format character, in "  * A<U+00AD>."'),
    (THIRD.format("  * A\ufffe."), 3, 'U+FFFE, a noncharacter, in "  * A<U+FFFE>."'),
    (THIRD.format("  * A\ufdd0."), 3, 'U+FDD0, a noncharacter, in "  * A<U+FDD0>."'),
    (THIRD.format("  * A\U0001ffff."), 3, 'U+1FFFF, a noncharacter, in "  * A<U+1FFFF>."'),
    (
        THIRD.format("  张\u202e $ENV{HOME};\\"),
        3,
        'U+202E, a format character, in "  张<U+202E> $ENV{HOME};\\" (beyond ASCII: U+5F20)\n',
    ),
    ("Unreleased\n * Three.\n\n" + RELEASED, 2, '" * Three." is none of'),
    ("Next\n\n" + RELEASED, 1, '"Next" is none of'),
    ("1.0.1 (2026-12-21)\n\n  * Two.\n\nUnreleased\n\n1.0.0 (2026-12-20)\n", 5, '"Unreleased" is'),
    (RELEASED + "\nUnreleased\n", 9, '"Unreleased" is none of'),
    ("Unreleased\n\nUnreleased\n\n" + RELEASED, 3, '"Unreleased" is none of'),
    ("Unreleased\n\n  * Three.\n", 3, "no release: CHANGELOG needs a heading"),
    ("1.010.0 (2026-12-21)\n\n  * Two.\n", 1, '"1.010.0 (2026-12-21)" is none of'),
    ("1.0.65536 (2026-12-21)\n\n  * Two.\n", 1, "1.0.65536: 65536 is more than 65535"),
    ("18446744073709551616.0.0 (2026-12-21)\n\n  * Two.\n", 1, "18446744073709551616.0.0: 1844"),
    ("1.0 (2026-12-21)\n\n  * Two.\n", 1, '"1.0 (2026-12-21)" is none of'),
    ("1.0.0 (0000-01-01)\n\n  * One.\n", 1, "1.0.0 is dated 0000-01-01, before 1980-01-01: a zip"),
    ("1.0.0 (1979-12-31)\n\n  * One.\n", 1, "1.0.0 is dated 1979-12-31, before 1980-01-01: a zip"),
    ("1.0.0 (1969-12-31)\n\n  * One.\n", 1, "1.0.0 is dated 1969-12-31, before 1980-01-01: a zip"),
    ("1.0.0 (2038-01-20)\n\n  * One.\n", 1, "1.0.0 is dated 2038-01-20, after 2038-01-19: the"),
    ("1.0.0 (2026-02-29)\n\n  * One.\n", 1, "1.0.0 is dated 2026-02-29, which is no date"),
    ("1.0.0 (2026-13-01)\n\n  * One.\n", 1, "1.0.0 is dated 2026-13-01, which is no date"),
    ("1.0.0 (2027-13-45)\n\n  * One.\n", 1, "1.0.0 is dated 2027-13-45, which is no date"),
    ("1.0.0 (2039-02-29)\n\n  * One.\n", 1, "1.0.0 is dated 2039-02-29, which is no date"),
    ("1.0.0 (1969-13-01)\n\n  * One.\n", 1, "1.0.0 is dated 1969-13-01, which is no date"),
    ("1.0.0 (2026-04-31)\n\n  * One.\n", 1, "1.0.0 is dated 2026-04-31, which is no date"),
    (
        "1.0.0 (2026-12-21)\n\n  * Two.\n\n1.0.1 (2026-12-20)\n\n  * One.\n",
        1,
        "1.0.0 (2026-12-21) is not a higher version with a later day than 1.0.1 (2026-12-20), the "
        "release below it on line 5",
    ),
    (
        "1.0.2 (2026-12-22)\n\n1.0.1 (2026-12-20)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n",
        3,
        "1.0.1 (2026-12-20) is not a higher version with a later day than 1.0.0 (2026-12-20), the "
        "release below it on line 7",
    ),
]

PLACEHOLDER = "tempcheck developers <maintainer@tempcheck.invalid>"
# Each maintainer (None: unset), and the words after "TEMPCHECK_PACKAGE_CONTACT" that cmake -P and
# configure refuse it with (None: taken), or a pair where the two differ. "\udcXX" is byte XX alone.
A = " <a@example.org>"
FORM = "; it must be Name <address>"
SIGNS = FORM + ", with no double quote, backquote, backslash, dollar sign or semicolon"
MAINTAINERS = [
    ("Ada Lovelace <ada@example.org>", None),
    ("Zoë Ñandú 张三 <zoe@example.org>", None),
    ("Seán O'Brien <sean@example.org>", None),
    ("X <x@example.org>", None),
    (None, (" is not set", None)),
    (PLACEHOLDER, (" is not set", None)),
    (
        'Real Name")\nexecute_process(COMMAND "{cmake}" -E touch "{marker}")\nset(x "y <a@example.org>',
        ': U+000A, a control, in "Real Name")<U+000A>execute_process(',
    ),
    (
        'Real Name") execute_process(COMMAND "{cmake}" -E touch "{marker}") set(x "y <a@example.org>',
        ' is "Real Name") execute_process(COMMAND "',
    ),
    (
        "X\nDepends: evil\nHomepage: z" + A,
        ': U+000A, a control, in "X<U+000A>Depends: evil<U+000A>H',
    ),
    ("X\rDepends: evil" + A, ': U+000D, a control, in "X<U+000D>Depends: evil <a@example.org>"\n'),
    (
        "X\u0085Depends: evil" + A,
        ': U+0085, a control, in "X<U+0085>Depends: evil <a@example.org>"',
    ),
    ("X\u2028Depends: evil" + A, ': U+2028, a line separator, in "X<U+2028>Depends: evil <a@'),
    ("X\u2029Depends: evil" + A, ': U+2029, a paragraph separator, in "X<U+2029>Depends: evil'),
    ("X\u009b31m" + A, ': U+009B, a control, in "X<U+009B>31m <a@example.org>"\n'),
    ("X\t<a@example.org>", ': U+0009, a control, in "X<U+0009><a@example.org>"'),
    ("Ada\u202e" + A, ': U+202E, a format character, in "Ada<U+202E> <a@example.org>"\n'),
    ("Ada\u2066" + A, ': U+2066, a format character, in "Ada<U+2066> <a@example.org>"\n'),
    ("A\u200bda" + A, ': U+200B, a format character, in "A<U+200B>da <a@example.org>"'),
    ("A\u00adda" + A, ': U+00AD, a format character, in "A<U+00AD>da <a@example.org>"'),
    ("Ada\ufffe" + A, ': U+FFFE, a noncharacter, in "Ada<U+FFFE> <a@example.org>"\n'),
    ("Zo\udcff" + A, ': byte FF, not UTF-8, in "Zo<byte FF> <a@example.org>"\n'),
    ("Zo\udcc3" + A, ': byte C3, not UTF-8, in "Zo<byte C3> <a@example.org>"\n'),
    ("X" + A + "\u3000", ' is "X <a@example.org>\u3000" (beyond ASCII: U+3000)' + FORM),
    ("Zoë  <z@example.org>", ' is "Zoë  <z@example.org>" (beyond ASCII: U+00EB)' + FORM),
    ("Dollar ${CMAKE_COMMAND} $ENV{HOME}" + A, ' is "Dollar ${CMAKE_COMMAND} $ENV{HOME} <a@exam'),
    ("Back\\slash" + A, ' is "Back\\slash <a@example.org>"' + SIGNS),
    ("Tick `touch {marker}`" + A, ' is "Tick `touch '),
    ("List;Separator" + A, ' is "List;Separator <a@example.org>"' + SIGNS),
    ("No Address", ' is "No Address"' + FORM),
    ("<a@example.org>", ' is "<a@example.org>"' + FORM),
    (" Leading Space" + A, ' is " Leading Space <a@example.org>"' + FORM),
    ("Two <a@example.org> <b@example.org>", ' is "Two <a@example.org> <b@example.org>"' + FORM),
    ("Spaced <a @example.org>", ' is "Spaced <a @example.org>"' + FORM),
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
DIFFERS = "release: the tree differs from HEAD, which a release builds: LICENSE"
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
    Release("sed -i '1s/$/\\x00 hotfix/' CHANGELOG" + RETAG, 1, "CHANGELOG:1: U+0000, a control"),
    Release("rm -rf .git && git init -q ..", 1, "is not the top of a git work tree of its own"),
    Release("echo more >>LICENSE", 1, DIFFERS),
    Release("g update-index --assume-unchanged LICENSE && echo more >>LICENSE", 1, DIFFERS),
    Release("g update-index --skip-worktree LICENSE && echo more >>LICENSE", 1, DIFFERS),
    Release("echo more >notes.txt", 1, "differs from HEAD, which a release builds: notes.txt"),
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
        "TEMPCHECK_PACKAGE_CONTACT: U+2028, a line separator",
        env={"TEMPCHECK_PACKAGE_CONTACT": "Ada\u2028Lovelace <ada@example.org>"},
    ),
    Release(
        "", 1, "18446744073709551616, after 2147483647", env={"SOURCE_DATE_EPOCH": str(2**64)}
    ),
    Release("", 1, '"abc", not a count of seconds', env={"SOURCE_DATE_EPOCH": "abc"}),
    Release(
        "", 1, "11111111111111111111, after 2147483647", env={"SOURCE_DATE_EPOCH": "1" * 10000}
    ),
    Release("", 1, "315532799, before 315532800", env={"SOURCE_DATE_EPOCH": "315532799"}),
    Release(
        "echo '{' >CMakePresets.json" + RETAG,
        1,
        "release: CMakePresets.json cannot be read for its packages",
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


def read(opts, scratch, scripts, body, changelog=None, committed=None, **given):
    """[(way, done, unsafe)]: cmake -P on each of SCRIPTS and a configure that runs BODY, side by
    side, in a tree of their own with cmake/, CHANGELOG and, at the time committed (where git is),
    a git commit; unsafe, what their output holds that no log should: a control but LF, a format
    character, a line or paragraph separator, a surrogate, a noncharacter or an unassigned one, or
    U+FFFD for bytes that are no UTF-8."""
    import unicodedata

    tree = tempfile.mkdtemp(dir=scratch)
    os.mkdir(os.path.join(tree, "cmake"))
    for name in ("text", "changelog", "maintainer", "source-date-epoch"):
        shutil.copy(os.path.join(ROOT, "cmake", f"{name}.cmake"), os.path.join(tree, "cmake"))
    if changelog is not None:
        with open(os.path.join(tree, "CHANGELOG"), "wb") as f:
            f.write(changelog.encode("utf-8", "surrogateescape"))
    with open(os.path.join(tree, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(f"cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n{body}\n")
    if committed and shutil.which("git"):
        who = ["-c", "user.name=tempcheck", "-c", "user.email=tests@tempcheck.invalid"]
        git = ["git", "-C", tree, *who]
        subprocess.run([*git, "init", "-q"], check=True)
        dated = dict(os.environ, GIT_COMMITTER_DATE=f"@{committed} +0000")
        subprocess.run([*git, "commit", "-q", "--allow-empty", "-m", "x"], env=dated, check=True)
    env = {
        variable: value for variable, value in {**os.environ, **given}.items() if value is not None
    }
    ways = [(f"cmake -P {name}", ["-P", os.path.join(tree, "cmake", name)]) for name in scripts]
    ways.append(("configure", ["-S", tree, "-B", os.path.join(tree, "build")]))
    pipes = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    started = [(way, subprocess.Popen([opts.cmake, *command], **pipes)) for way, command in ways]
    done = []
    for way, process in started:
        out, err = (data.decode("utf-8", "replace") for data in process.communicate())
        unsafe = {
            f"U+{ord(c):04X}"
            for c in out + err
            if (c != "\n" and unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp", "Cs", "Cn"))
            or c == "\ufffd"
        }
        ran = subprocess.CompletedProcess(process.args, process.returncode, out, err)
        done.append((way, ran, sorted(unsafe)))
    return done


def changelog(opts, scratch, text, line, said, epoch=None):
    """CHANGELOG as text, and SOURCE_DATE_EPOCH as epoch where given, read by cmake -P on
    changelog.cmake and on source-date-epoch.cmake and by a configure that includes both: taken (line
    None), with the headings said, SOURCE_DATE_EPOCH the epoch given or the newest day's start, and
    each release's changes as they are; or refused with the words said where line says."""
    import datetime

    body = """include(cmake/changelog.cmake)
include(cmake/source-date-epoch.cmake)
message(NOTICE "SOURCE_DATE_EPOCH: $ENV{SOURCE_DATE_EPOCH}")
foreach(entry RANGE ${changelog_entries})
  message(NOTICE "changes ${entry}:\\n${changelog_changes_${entry}}")
endforeach()"""
    scripts = ["changelog.cmake", "source-date-epoch.cmake"]
    # A commit's time in the tree, 2001-09-09, which SOURCE_DATE_EPOCH never takes.
    committed = 1000000000 if line is None and epoch is None else None
    ways = read(opts, scratch, scripts, body, text, committed, SOURCE_DATE_EPOCH=epoch)
    if line is None:  # what each way prints
        newest = [heading for heading in said.split("\n") if heading != "Unreleased"][0]
        day = datetime.datetime.strptime(newest.split()[1], "%Y-%m-%d")
        seconds = epoch or str(int(day.replace(tzinfo=datetime.timezone.utc).timestamp()))
        blocks = re.split(r"^(?:Unreleased|\S+ \(\S+\))$", text, flags=re.MULTILINE)[1:]
        blocks = [""] * (not text.startswith("Unreleased\n")) + [b.strip("\n") for b in blocks]
        changes = "".join(f"changes {n}:\n{block}\n" for n, block in enumerate(blocks))
        prints = {
            "cmake -P changelog.cmake": said,
            "cmake -P source-date-epoch.cmake": seconds,
            "configure": f"SOURCE_DATE_EPOCH: {seconds}\n{changes}",
        }
    where = f"CHANGELOG:{line}: " if isinstance(line, int) else f"{line} "
    for way, done, unsafe in ways:
        out = done.stdout + done.stderr
        printed = (done.stderr if way == "configure" else done.stdout).strip("\n")
        if unsafe:
            yield f"{way}: {text!r}: the output holds {', '.join(unsafe)}: {out!r}"
        if isinstance(line, int) or line is not None and way != "cmake -P changelog.cmake":
            if done.returncode == 0 or where + said not in out:
                yield f"{way}: {text!r} {epoch}: {out!r}, expected it refused with {where + said!r}"
        elif done.returncode != 0 or line is None and printed != prints[way].strip("\n"):
            yield f"{way}: {text!r} {epoch}: {out!r}, expected it taken: {prints[way]!r}"


def maintainer(opts, scratch, value, words):
    marker = os.path.join(tempfile.mkdtemp(dir=scratch), "ran")
    value = value and value.replace("{cmake}", opts.cmake).replace("{marker}", marker)
    body = 'include(cmake/maintainer.cmake)\nmessage(NOTICE "maintainer: ${TEMPCHECK_PACKAGE_CONTACT}")'
    ways = read(opts, scratch, ["maintainer.cmake"], body, TEMPCHECK_PACKAGE_CONTACT=value)
    for (way, done, unsafe), said in zip(
        ways, words if isinstance(words, tuple) else (words, words)
    ):
        out = done.stdout + done.stderr
        if unsafe:
            yield f"{way}: {value!r}: the log holds {', '.join(unsafe)}: {out!r}"
        if said is None and (
            done.returncode != 0 or f"maintainer: {value or PLACEHOLDER}\n" not in out
        ):
            yield f"{way}: {value!r} refused, or not kept as given: {out!r}"
        elif said is not None and (
            done.returncode == 0 or f"TEMPCHECK_PACKAGE_CONTACT{said}" not in out
        ):
            yield f"{way}: {value!r}: {out!r}, expected TEMPCHECK_PACKAGE_CONTACT{said}"
    if os.path.exists(marker):
        yield f"{value!r} ran a command"


def releases(opts, scratch, change, status, words, given):
    template = os.path.join(scratch, "template")
    with LOCK:  # made once, for every row
        if not os.path.exists(template):
            made = f"{GIT}\n{TEMPLATE}"
            subprocess.run(["bash", "-ec", made, "-", template, RELEASED], cwd=ROOT, check=True)
    place = tempfile.mkdtemp(dir=scratch)
    tree, home, ran = (os.path.join(place, name) for name in ("tree", "home", "ran"))
    os.mkdir(home)
    shutil.copytree(template, tree, symlinks=True)
    script = f"{GIT}\nhome={shlex.quote(home)} ran={shlex.quote(ran)}\n{change}"
    done = subprocess.run(["bash", "-ec", script], cwd=tree, capture_output=True, text=True)
    env = dict(os.environ, TEMPCHECK_PACKAGE_CONTACT="Ada Lovelace <ada@example.org>")
    env.pop("SOURCE_DATE_EPOCH", None)
    for name, value in given.items():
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
    pattern = re.escape(words).replace("…", ".*")
    said = release.stdout if status == 0 else release.stderr
    if done.returncode or release.returncode != status or not re.search(pattern, said):
        said = shown((done.stderr + release.stdout + release.stderr).encode(), 400)
        yield f"{change!r} {given}: {said}, expected {status} and {words!r}"
    if os.path.exists(ran):
        yield f"{change!r}: a hook ran"


# Toolchain files, each a triplet and the processor uname names, and the compiler's package that
# `cmake -P` must name: this machine's own (g++) only where its compiler's triplet is the file's.
HOST = subprocess.run(["gcc", "-dumpmachine"], capture_output=True, text=True).stdout.strip()
TOOLCHAINS = [
    ("x86_64-linux-gnux32", "x86_64", "g++-x86-64-linux-gnux32"),  # x32, on x86-64's processor
    (
        "aarch64-linux-gnu",
        "aarch64",
        "g++" if HOST == "aarch64-linux-gnu" else "g++-aarch64-linux-gnu",
    ),
    (HOST, HOST.split("-")[0], "g++"),
]


def toolchains(opts, scratch, triplet, processor, package):
    file = os.path.join(tempfile.mkdtemp(dir=scratch), "toolchain.cmake")
    with open(file, "w", encoding="utf-8") as f:
        f.write(f"set(CMAKE_SYSTEM_PROCESSOR {processor})\nset(linux_triplet {triplet})\n")
        f.write(f'include("{ROOT}/cmake/toolchain/linux.cmake")\n')
    needs = subprocess.run([opts.cmake, "-P", file], capture_output=True, text=True).stdout.split(
        "\n"
    )
    emulated = package != "g++"
    if needs[0] != f"{triplet}-g++ {package}" or needs[1].startswith("qemu-") != emulated:
        yield f"{triplet} on {processor}: needs {needs}, expected {package} and {'a' if emulated else 'no'} qemu"


def fields(row):
    return astuple(row) if is_dataclass(row) else row


CHECKS = {
    "changelog": (changelog, CHANGELOGS, "CHANGELOGs taken or refused as expected, each way"),
    "maintainer": (
        maintainer,
        MAINTAINERS,
        "maintainers taken or refused as expected; none ran a command",
    ),
    "releases": (releases, RELEASES, "releases taken or refused as expected"),
    "toolchains": (toolchains, TOOLCHAINS, "toolchains this machine's own or not, by triplet"),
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
    if opts.mode == "facts":  # release.py's check of README.md's table against the presets
        sys.path.insert(0, os.path.join(ROOT, "packaging"))
        import release

        presets, wrong = release.packages(ROOT)
        sys.exit(
            0 if report(wrong, f"README.md and the presets agree on {len(presets)} packages") else 1
        )
    if opts.mode == "releases" and not sys.platform.startswith("linux"):
        skip("a release is made on Linux (docs/releasing.md), with GNU's tools")
    if opts.mode == "releases" and not shutil.which("git"):
        skip("no git to make the releases with")
    check, table, success = CHECKS[opts.mode]
    with tempfile.TemporaryDirectory() as scratch:
        with multiprocessing.pool.ThreadPool() as pool:  # the rows, side by side
            found = pool.map(lambda row: list(check(opts, scratch, *fields(row))), table)
    wrong = []
    for problems in found:
        wrong += problems
    sys.exit(0 if report(wrong, f"{len(table)} {success}") else 1)
