#!/usr/bin/env python3
"""Makes a release's packages and their .sha256 files in build/release/ (docs/releasing.md) as HEAD's annotated tag
says: vVERSION (VERSION: CHANGELOG's newest release) every package preset's package; vVERSION-N (N from 2 to 999)
the .deb alone, as Debian revision N, after a commit tagged vVERSION and changes only to what is listed below.
First, before any build, it refuses what cannot be released: CHANGELOG, the tag, the tree, the maintainer
(TEMPCHECK_PACKAGE_CONTACT), SOURCE_DATE_EPOCH and README.md; then each preset's workflow runs side by side."""

import argparse
import multiprocessing.pool
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
FOLDERS = ("packaging/", "tests/", "docs/", "bench/", ".ci/", ".github/")
FILES = ("cmake/debian.cmake", "cmake/maintainer.cmake", "cmake/packages.cmake", "README.md")
SUMMARY = re.compile(
    r"^(?:.*tests passed, .* out of \d+|Total Test time.*"
    r"|(?:The following tests|Why they did not run:).*(?:\n[ \t]+\S.*)*)$",
    re.MULTILINE,
)


def cmake(*args):
    done = subprocess.run(
        ["cmake", *args], capture_output=True, encoding="utf-8", errors="replace", cwd=ROOT
    )
    if done.returncode != 0:
        said = re.search(r"\(message\):\n(.*?)(?:\nCall Stack|\n\n|$)", done.stderr, re.DOTALL)
        sys.exit(
            f"release: {' '.join((said.group(1) if said else done.stdout + done.stderr).split())}"
        )
    return done.stdout.strip()


def facts():
    made = dict(
        re.findall(r'^  "([^"]+)" *(?:- (.*))?$', cmake("--list-presets=package"), re.MULTILINE)
    )
    section = (
        Path(ROOT, "README.md")
        .read_text(encoding="utf-8")
        .partition("\n## Get it\n")[2]
        .split("\n## ")[0]
    )
    rows = [line for line in section.split("\n") if line.startswith("|")]
    listed = {file for row in rows for file in re.findall(r"`(tempcheck[-_]VERSION[^`]*)`", row)}
    wrong = [
        f"package preset {name} names no file: its displayName"
        for name, file in made.items()
        if not file
    ]
    wrong += [
        f'README.md\'s table under "## Get it" has no row for {file}, which package preset {name} makes'
        for name, file in made.items()
        if file and file not in listed
    ]
    wrong += [
        f'README.md\'s table under "## Get it" names {file}, which no package preset makes'
        for file in sorted(listed - set(made.values()))
    ]
    return made, wrong


def revision_of(version):
    def git(*args):
        return subprocess.run(
            ["git", "-C", ROOT, *args], capture_output=True, encoding="utf-8", errors="replace"
        )

    if (top := git("rev-parse", "--show-toplevel")).returncode or os.path.realpath(
        top.stdout.strip()
    ) != ROOT:
        sys.exit(
            f"release: {ROOT} is not the top of a git work tree of its own. {top.stderr.strip()}"
        )
    if changed := git("status", "--porcelain").stdout.rstrip():
        sys.exit(f"release: the tree has changes that are not committed:\n{changed}")
    if hidden := re.findall(r"^[a-zS] (.*)$", git("ls-files", "-v").stdout, re.MULTILINE):
        sys.exit(
            f"release: {', '.join(hidden)}: marked assume-unchanged or skip-worktree, which hides changes"
        )
    tags = [tag for tag in git("tag", "--points-at", "HEAD").stdout.split("\n") if tag]
    ours = re.compile(rf"v{re.escape(version)}(?:-([1-9][0-9]{{0,2}}))?", re.ASCII)
    found = [(tag, match.group(1)) for tag in tags if (match := ours.fullmatch(tag))]
    if not found:
        sys.exit(
            f"release: HEAD is not tagged v{version}, nor v{version}-N (N from 2 to 999); its tags: {tags!r}"
        )
    if len(found) > 1:
        sys.exit(
            f"release: HEAD is tagged {' and '.join(tag for tag, _ in found)}: a release is one of them"
        )
    tag, revision = found[0]
    if revision == "1":
        sys.exit(
            f"release: {tag}: the first .deb of {version} comes with the release, tagged v{version}"
        )
    if git("cat-file", "-t", f"refs/tags/{tag}").stdout.strip() != "tag":
        sys.exit(
            f"release: {tag} is a lightweight tag; to make it annotated: git tag -d {tag} && "
            f'git tag -a {tag} -m "tempcheck {tag[1:]}"'
        )
    if git("merge-base", "--is-ancestor", f"refs/tags/v{version}", "HEAD").returncode != 0:
        sys.exit(
            f"release: {tag} is a .deb of {version} alone, and no commit before HEAD is tagged v{version}"
        )
    diff = git(
        "diff", "--name-only", "--no-renames", "-z", f"refs/tags/v{version}", "HEAD"
    ).stdout.split("\0")
    if shipped := [
        path for path in diff if path and path not in FILES and not path.startswith(FOLDERS)
    ]:
        sys.exit(
            f"release: {tag} is a .deb alone, yet {', '.join(shipped)} changed since v{version} (--help)"
        )
    return int(
        revision or 1
    )  # vVERSION is HEAD's own tag: nothing before it, nothing changed since


def build(version, revision, made, logs):
    cores = len(
        os.sched_getaffinity(0)
    )  # half each: the suites under emulators wait on start-ups, not processors
    env = {
        "CTEST_PARALLEL_LEVEL": str(max(2, cores // 2)),
        **os.environ,
        "TEMPCHECK_DEB_REVISION": str(revision),
    }
    os.makedirs(logs, exist_ok=True)
    started = time.monotonic()

    def one(name):
        with open(os.path.join(logs, f"{name}.log"), "w", encoding="utf-8") as log:
            status = subprocess.run(
                ["cmake", "--workflow", "--preset", name, "--fresh"],
                cwd=ROOT,
                env=env,
                stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
            ).returncode
        return name, status, log.name, Path(log.name).read_text(encoding="utf-8", errors="replace")

    failed = []
    with multiprocessing.pool.ThreadPool(len(made)) as pool:
        for name, status, log, text in pool.imap_unordered(one, made):
            print(
                f"   {name}: {'FAILED' if status else 'passed'} after {time.monotonic() - started:.0f} s",
                *"\n".join(SUMMARY.findall(text)).splitlines(),
                sep=f"\n   {name}: ",
                flush=True,
            )
            failed += [(name, log, text)] if status else []
    print(
        "".join(f"== {name} failed; its log, {log}:\n{text}" for name, log, text in failed), end=""
    )
    if failed:
        sys.exit(f"release: {', '.join(name for name, _, _ in failed)} failed (above)")
    release = Path(ROOT, "build", "release")
    release.mkdir(parents=True, exist_ok=True)
    for old in set(release.iterdir()) - set(release.glob(f"tempcheck[-_]{version}-*")):
        old.unlink()  # a file of another version
    for name, file in made.items():
        package = os.path.join(ROOT, "build", name, file)
        if not os.path.isfile(package) or not os.path.isfile(package + ".sha256"):
            sys.exit(f"release: {name} made no build/{name}/{file} and its .sha256")
        shutil.copy(package, release)
        print(Path(shutil.copy(package + ".sha256", release)).read_text(encoding="utf-8"), end="")


def main():
    for name in [name for name in os.environ if name.startswith("GIT_")]:
        del os.environ[name]  # git, cmake and all they run see the tree of ROOT alone
    parser = argparse.ArgumentParser(
        description=__doc__,
        epilog="A .deb alone may follow changes to the Debian "
        "packaging and to what ships in no package: " + ", ".join(FILES + FOLDERS),
    )
    parser.add_argument(
        "what",
        nargs="?",
        choices=["facts"],
        help="the facts alone, as the test facts checks "
        "them: README.md's table under \"## Get it\" names exactly the package presets' files",
    )
    parser.add_argument(
        "--check", action="store_true", help="the checks alone, and what the release would make"
    )
    parser.add_argument(
        "--logs",
        default=os.path.join(ROOT, "build", "release-logs"),
        metavar="DIR",
        help="where each preset's NAME.log goes (default build/release-logs/, never emptied)",
    )
    opts = parser.parse_args()
    presets, wrong = facts()
    if opts.what == "facts":
        print("\n".join(wrong) or f"README.md and the presets agree on {len(presets)} packages")
        sys.exit(1 if wrong else 0)
    if wrong:
        sys.exit(f"release: {'; '.join(wrong)}")
    version, *older = [
        heading.split()[0] for heading in cmake("-P", "cmake/changelog.cmake").split("\n")
    ]
    if version == "Unreleased":
        sys.exit(
            f'release: CHANGELOG begins with "Unreleased": these sources come after {older[0]}, and are '
            f'no release. To release them, make that line "VERSION (YYYY-MM-DD)", commit, and tag the '
            f"commit vVERSION"
        )
    revision = revision_of(version)
    print(cmake("-P", "cmake/maintainer.cmake"))
    print(f"SOURCE_DATE_EPOCH: {cmake('-P', 'cmake/source-date-epoch.cmake')}")
    made = {
        name: file.replace("VERSION", version).replace("REVISION", str(revision))
        for name, file in presets.items()
        if revision == 1 or file.endswith(".deb")
    }
    if not made:
        sys.exit(f"release: no package preset makes {'a .deb' if revision > 1 else 'a package'}")
    print(f"tempcheck {version}: {', '.join(made.values())}", flush=True)
    if not opts.check:
        build(version, revision, made, os.path.abspath(opts.logs))


if __name__ == "__main__":
    main()
