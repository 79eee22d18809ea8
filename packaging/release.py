#!/usr/bin/env python3
"""python3 packaging/release.py [--check] [--logs DIR]: makes a release's
packages, the last step of docs/releasing.md, in build/release/ with their
.sha256 files. A release is a commit with an annotated tag: vVERSION,
VERSION being CHANGELOG's newest release, makes every package preset's
package; vVERSION-N, N from 2 to 999, the .deb alone with Debian revision N,
after a commit tagged vVERSION and changes to nothing but what is below.

First, within seconds, whatever can stop the release, each refusal said as
"release: WHY": CHANGELOG (cmake/changelog.cmake), with no "Unreleased" line;
the tree, as git sees this directory whatever GIT_* the environment holds:
nothing uncommitted, assume-unchanged or skip-worktree, and HEAD's tag; the
.deb's maintainer (cmake/maintainer.cmake); SOURCE_DATE_EPOCH
(cmake/source-date-epoch.cmake); the facts. --check stops there, saying what
the release would make. Then each package's workflow preset runs, side by
side (configure, build, test, pack), its output in DIR/NAME.log (default
build/release-logs/, written into, never emptied), its tests' summary
printed, and its log shown where it fails, which stops the release.

`release.py facts` checks the facts alone, as the test `facts` does:
README.md's table under "## Get it" names exactly the package presets' files.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
# What a .deb alone may follow changes to: the Debian packaging, then what ships in no package (x/: a folder).
PACKAGING = ("packaging/", "cmake/debian.cmake", "cmake/maintainer.cmake", "cmake/packages.cmake",
             "tests/", "docs/", "bench/", ".ci/", ".github/", "README.md")
# CTest's summary in a log: the counts, the time, and each list under its heading.
SUMMARY = re.compile(r"^(?:.*tests passed, .* out of \d+|Total Test time.*"
                     r"|(?:The following tests|Why they did not run:).*(?:\n[ \t]+\S.*)*)$", re.MULTILINE)


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, encoding="utf-8", errors="replace")


def cmake(*args):
    """What cmake prints; where it refuses, the release does, with what it says."""
    done = subprocess.run(["cmake", *args], capture_output=True, encoding="utf-8", errors="replace", cwd=ROOT)
    if done.returncode != 0:
        said = re.search(r"\(message\):\n(.*?)(?:\nCall Stack|\n\n|$)", done.stderr, re.DOTALL)
        sys.exit(f"release: {' '.join((said.group(1) if said else done.stdout + done.stderr).split())}")
    return done.stdout.strip()


def facts():
    """Each package preset's name and file, and what README.md's table of packages does not agree with."""
    made = dict(re.findall(r'^  "([^"]+)" *(?:- (.*))?$', cmake("--list-presets=package"), re.MULTILINE))
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        section = re.search(r"^## Get it\n(.*?)(?=^## |\Z)", f.read(), re.MULTILINE | re.DOTALL)
    rows = [line for line in (section.group(1) if section else "").split("\n") if line.startswith("|")]
    listed = {file for row in rows for file in re.findall(r"`(tempcheck[-_]VERSION[^`]*)`", row)}
    wrong = [f"package preset {name} names no file: its displayName" for name, file in made.items() if not file]
    wrong += [f"README.md's table under \"## Get it\" has no row for {file}, which package preset {name} makes"
              for name, file in made.items() if file and file not in listed]
    wrong += [f"README.md's table under \"## Get it\" names {file}, which no package preset makes"
              for file in sorted(listed - set(made.values()))]
    return made, wrong


def revision_of(version):
    """The Debian revision that HEAD's tag asks for: 1 for vVERSION, N for vVERSION-N (the .deb alone)."""
    top = git("rev-parse", "--show-toplevel")
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != ROOT:
        sys.exit(f"release: {ROOT} is not the top of a git work tree of its own. {top.stderr.strip()}")
    changed = git("status", "--porcelain").stdout.rstrip()
    if changed:
        sys.exit(f"release: the tree has changes that are not committed:\n{changed}")
    hidden = re.findall(r"^[a-zS] (.*)$", git("ls-files", "-v").stdout, re.MULTILINE)
    if hidden:
        sys.exit(f"release: {', '.join(hidden)}: marked assume-unchanged or skip-worktree, which hides changes")
    tags = [tag for tag in git("tag", "--points-at", "HEAD").stdout.split("\n") if tag]
    ours = re.compile(rf"v{re.escape(version)}(?:-([1-9][0-9]{{0,2}}))?", re.ASCII)
    found = [(tag, match.group(1)) for tag in tags if (match := ours.fullmatch(tag))]
    if not found:
        sys.exit(f"release: HEAD is not tagged v{version}, nor v{version}-N (N from 2 to 999); its tags: {tags!r}")
    if len(found) > 1:
        sys.exit(f"release: HEAD is tagged {' and '.join(tag for tag, _ in found)}: a release is one of them")
    tag, revision = found[0]
    if revision == "1":
        sys.exit(f"release: {tag}: the first .deb of {version} comes with the release, tagged v{version}")
    if git("cat-file", "-t", f"refs/tags/{tag}").stdout.strip() != "tag":
        sys.exit(f"release: {tag} is a lightweight tag; to make it annotated: git tag -d {tag} && "
                 f"git tag -a {tag} -m \"tempcheck {tag[1:]}\"")
    if revision is None:
        return 1
    if git("merge-base", "--is-ancestor", f"refs/tags/v{version}", "HEAD").returncode != 0:
        sys.exit(f"release: {tag} is a .deb of {version} alone, and no commit before HEAD is tagged v{version}")
    diff = git("diff", "--name-only", "--no-renames", "-z", f"refs/tags/v{version}", "HEAD").stdout.split("\0")
    shipped = [path for path in diff if path and not any(
        path == given or given.endswith("/") and path.startswith(given) for given in PACKAGING)]
    if shipped:
        sys.exit(f"release: {tag} is a .deb alone, yet {', '.join(shipped)} changed since v{version} (--help)")
    return int(revision)


def build(revision, made, logs):
    """Each package's workflow preset, side by side, each with its log, saying how each went as it ends."""
    cores = len(os.sched_getaffinity(0))  # half each: the suites under emulators wait on start-ups, not processors
    env = {"CTEST_PARALLEL_LEVEL": str(max(2, cores // 2)), **os.environ, "TEMPCHECK_DEB_REVISION": str(revision)}
    os.makedirs(logs, exist_ok=True)
    started = time.monotonic()

    def one(name):
        with open(os.path.join(logs, f"{name}.log"), "w", encoding="utf-8") as log:
            status = subprocess.run(["cmake", "--workflow", "--preset", name, "--fresh"], cwd=ROOT, env=env,
                                    stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
        with open(log.name, encoding="utf-8", errors="replace") as log:
            return name, status, log.name, log.read()

    failed = []
    with concurrent.futures.ThreadPoolExecutor(len(made)) as pool:
        futures = [pool.submit(one, name) for name in made]
        for name, status, log, text in (future.result() for future in concurrent.futures.as_completed(futures)):
            print(f"   {name}: {'FAILED' if status else 'passed'} after {time.monotonic() - started:.0f} s")
            print("".join(f"   {name}: {line}\n" for found in SUMMARY.findall(text) for line in found.split("\n")),
                  end="", flush=True)
            failed += [(name, log, text)] if status else []
    for name, log, text in failed:
        print(f"== {name} failed; its log, {log}:\n{text}", end="")
    if failed:
        sys.exit(f"release: {', '.join(name for name, _, _ in failed)} failed (above)")


def gather(version, made):
    """Each package and its .sha256 in build/release/, which keeps no file of another version."""
    gathered = os.path.join(ROOT, "build", "release")
    os.makedirs(gathered, exist_ok=True)
    for old in os.listdir(gathered):
        if not old.startswith((f"tempcheck-{version}-", f"tempcheck_{version}-")):
            os.remove(os.path.join(gathered, old))
    for name, file in made.items():
        package = os.path.join(ROOT, "build", name, file)
        if not os.path.isfile(package) or not os.path.isfile(package + ".sha256"):
            sys.exit(f"release: {name} made no build/{name}/{file} and its .sha256")
        shutil.copy(package, gathered)
        shutil.copy(package + ".sha256", gathered)
        with open(package + ".sha256", encoding="utf-8") as f:
            print(f.read(), end="")


def main():
    for name in [name for name in os.environ if name.startswith("GIT_")]:
        del os.environ[name]  # git, cmake and all they run see the tree of ROOT alone
    listed = "\n".join(f"  {given}" for given in PACKAGING)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=f"What a .deb alone may follow changes to, the Debian packaging "
                                            f"and what ships in no package:\n{listed}")
    parser.add_argument("what", nargs="?", choices=["facts"], help="the facts alone (the test facts)")
    parser.add_argument("--check", action="store_true", help="the checks alone, and what the release would make")
    parser.add_argument("--logs", default=os.path.join(ROOT, "build", "release-logs"), metavar="DIR",
                        help="where each preset's log is written (default build/release-logs)")
    opts = parser.parse_args()
    if opts.what == "facts":
        presets, wrong = facts()
        print("\n".join(wrong) or f"README.md and the presets agree on {len(presets)} packages")
        sys.exit(1 if wrong else 0)
    headings = cmake("-P", os.path.join(ROOT, "cmake", "changelog.cmake")).split("\n")
    if headings[0] == "Unreleased":
        sys.exit(f"release: CHANGELOG begins with \"Unreleased\": these sources come after "
                 f"{headings[1].split()[0]}, and are no release. To release them, make that line "
                 f"\"VERSION (YYYY-MM-DD)\", commit, and tag the commit vVERSION")
    version = headings[0].split()[0]
    revision = revision_of(version)
    print(cmake("-P", os.path.join(ROOT, "cmake", "maintainer.cmake")))
    print(f"SOURCE_DATE_EPOCH: {cmake('-P', os.path.join(ROOT, 'cmake', 'source-date-epoch.cmake'))}")
    presets, wrong = facts()
    if wrong:
        sys.exit(f"release: {'; '.join(wrong)}")
    made = {name: file.replace("VERSION", version).replace("REVISION", str(revision))
            for name, file in presets.items() if revision == 1 or file.endswith(".deb")}
    if not made:
        sys.exit(f"release: no package preset makes {'a .deb' if revision > 1 else 'a package'}")
    print(f"tempcheck {version}: {', '.join(made.values())}", flush=True)
    if not opts.check:
        build(revision, made, os.path.abspath(opts.logs))
        gather(version, made)


if __name__ == "__main__":
    main()
