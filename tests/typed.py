#!/usr/bin/env python3
"""What a maintainer types, held to its form before anything is built:
CHANGELOG, as cmake/changelog.cmake reads it, and the .deb's maintainer,
as cmake/maintainer.cmake does, each a table of what is refused, with what
the refusal names, and of what is taken. Each mode is the test of the same
name; `facts` runs packaging/release.py's checks of README.md against the
presets.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import harness
from harness import report

ROOT = os.path.dirname(harness.HERE)
RELEASES = "1.0.1 (2026-12-21)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n"
# Each CHANGELOG: its text, then the line and the words that its refusal
# names, or None and what `cmake -P cmake/changelog.cmake` prints of it.
CHANGELOGS = [
    ("Unreleased\n\n  * Three;\n    [and more].\n\n" + RELEASES, None, "1.0.1 2026-12-21 unreleased"),
    (RELEASES, None, "1.0.1 2026-12-21 released"),
    (RELEASES.replace("\n", "\r\n"), None, "1.0.1 2026-12-21 released"),
    ("\ufeffUnreleased\n\n" + RELEASES, 1, "byte-order mark"),
    ("\n" + RELEASES, 1, "the first line is empty"),
    ("Unreleased \n\n" + RELEASES, 1, "a space at the end"),
    ("1.0.1 (2026-12-21) \n\n  * Two.\n", 1, "a space at the end"),
    ("Unreleased\n\n\u00a0 * Three.\n\n" + RELEASES, 3, "not ASCII's"),
    ("Unreleased\n\n \u3000* Three.\n\n" + RELEASES, 3, "not ASCII's"),
    ("Unreleased\n\n\t* Three.\n\n" + RELEASES, 3, "a tab"),
    ("Unreleased\n * Three.\n\n" + RELEASES, 2, "neither a heading nor indented by two spaces"),
    ("Next\n\n" + RELEASES, 1, "neither \"Unreleased\" nor"),
    ("1.0.1 (2026-12-21)\n\n  * Two.\n\nUnreleased\n\n1.0.0 (2026-12-20)\n", 5, "only on the first line"),
    (RELEASES + "\nUnreleased\n", 9, "only on the first line"),
    ("Unreleased\n\nUnreleased\n\n" + RELEASES, 3, "only on the first line"),
    ("Unreleased\n\n  * Three.\n", 3, "no release"),
    ("1.010.0 (2026-12-21)\n\n  * Two.\n", 1, "leading zero"),
    ("1.0.65536 (2026-12-21)\n\n  * Two.\n", 1, "more than 65535"),
    ("18446744073709551616.0.0 (2026-12-21)\n\n  * Two.\n", 1, "more than 65535"),
    ("1.0 (2026-12-21)\n\n  * Two.\n", 1, "not a heading"),
    ("1.0.0 (0000-01-01)\n\n  * One.\n", 1, "no date from 1970 on"),
    ("1.0.0 (2026-02-29)\n\n  * One.\n", 1, "no date"),
    ("1.0.0 (2026-13-01)\n\n  * One.\n", 1, "no date"),
    ("1.0.0 (2026-12-21)\n\n  * Two.\n\n1.0.1 (2026-12-20)\n\n  * One.\n", 5, "not a higher version"),
    ("1.0.1 (2026-12-20)\n\n  * Two.\n\n1.0.0 (2026-12-20)\n\n  * One.\n", 5, "not after 2026-12-20"),
]


def changelog(opts):
    """Each CHANGELOG of the table, read by a copy of cmake/changelog.cmake:
    refused, with the line and the words that the table gives, or taken,
    and its version, day and state printed."""
    wrong = []
    with tempfile.TemporaryDirectory() as scratch:
        os.mkdir(os.path.join(scratch, "cmake"))
        script = shutil.copy(os.path.join(ROOT, "cmake", "changelog.cmake"), os.path.join(scratch, "cmake"))
        for text, line, said in CHANGELOGS:
            with open(os.path.join(scratch, "CHANGELOG"), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            done = subprocess.run([opts.cmake, "-P", script], capture_output=True, text=True)
            words = " ".join((done.stdout + done.stderr).split())
            if line is None and (done.returncode != 0 or done.stdout.strip() != said):
                wrong.append(f"{text!r}: {words!r}, expected it taken as {said!r}")
            elif line is not None and (done.returncode == 0 or f"CHANGELOG:{line}: " not in words
                                       or " ".join(said.split()) not in words):
                wrong.append(f"{text!r}: {words!r}, expected it refused on line {line} with {said!r}")
    return report(wrong, f"{len(CHANGELOGS)} CHANGELOGs taken or refused as expected")


# Each maintainer: the value, and whether it is taken. Those refused would
# otherwise run as CMake code, add fields to the .deb's control file, or
# have CMake expand what they hold.
MAINTAINERS = [
    ("Ada Lovelace <ada@example.org>", True),
    ("Zoë Ñandú 张三 <zoe@example.org>", True),
    ("Seán O'Brien <sean@example.org>", True),
    ("X <x@example.org>", True),
    ('Real Name")\nexecute_process(COMMAND "{cmake}" -E touch "{marker}")\nset(ignored "x <real@example.org>', False),
    ('Real Name") execute_process(COMMAND "{cmake}" -E touch "{marker}") set(x "y <real@example.org>', False),
    ("X\nDepends: evil\nHomepage: z <a@example.org>", False),
    ("X\rDepends: evil <a@example.org>", False),
    ("Dollar ${CMAKE_COMMAND} $ENV{HOME} <a@example.org>", False),
    ("Back\\slash <a@example.org>", False),
    ("Tick `touch {marker}` <a@example.org>", False),
    ("List;Separator <a@example.org>", False),
    ("No Address", False),
    ("<a@example.org>", False),
    (" Leading Space <a@example.org>", False),
    ("Two <a@example.org> <b@example.org>", False),
    ("Spaced <a @example.org>", False),
]


def maintainer(opts):
    """Each maintainer of the table, from the environment, as a release
    checks it (cmake -P cmake/maintainer.cmake) and as configure does (a
    project that includes it): taken and said as given, or refused, and
    nothing that it holds run."""
    wrong = []
    with tempfile.TemporaryDirectory() as scratch:
        marker = os.path.join(scratch, "ran")
        project = os.path.join(scratch, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(f'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n'
                    f'include("{os.path.join(ROOT, "cmake", "maintainer.cmake")}")\n'
                    f'file(WRITE "${{CMAKE_BINARY_DIR}}/maintainer.txt" "${{TEMPCHECK_PACKAGE_CONTACT}}")\n')
        for value, taken in MAINTAINERS:
            value = value.replace("{cmake}", opts.cmake).replace("{marker}", marker)
            env = dict(os.environ, TEMPCHECK_PACKAGE_CONTACT=value)
            tree = os.path.join(scratch, "build")
            shutil.rmtree(tree, ignore_errors=True)
            for way, command in (("cmake -P", [opts.cmake, "-P", os.path.join(ROOT, "cmake", "maintainer.cmake")]),
                                 ("configure", [opts.cmake, "-S", project, "-B", tree])):
                done = subprocess.run(command, capture_output=True, text=True, env=env, encoding="utf-8")
                said = done.stdout + done.stderr
                if taken and (done.returncode != 0 or value not in said):
                    wrong.append(f"{way}: {value!r} refused: {' '.join(said.split())!r}")
                elif not taken and (done.returncode == 0 or "TEMPCHECK_PACKAGE_CONTACT" not in said):
                    wrong.append(f"{way}: {value!r} taken")
            if taken:
                with open(os.path.join(tree, "maintainer.txt"), encoding="utf-8") as f:
                    if f.read() != value:
                        wrong.append(f"configure: {value!r} not kept as given")
            if os.path.exists(marker):
                wrong.append(f"{value!r} ran a command")
                os.remove(marker)
    return report(wrong, f"{len(MAINTAINERS)} maintainers taken or refused as expected, and none ran a command")


def facts(opts):
    """packaging/release.py's checks of README.md's table against the
    package presets: the same names, and each glibc release stated once."""
    done = subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "release.py"), "facts"])
    return done.returncode == 0


def main():
    parser, modes = harness.script(__doc__)
    for check in (changelog, maintainer, facts):
        harness.mode(modes, check).add_argument("--cmake", default="cmake", help="the cmake to run")
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
