#!/usr/bin/env python3
"""Makes a release's packages and their .sha256 files in build/release/ (docs/releasing.md): the
commit tagged vVERSION, where VERSION is CHANGELOG's newest release, built as it was committed, in
build/release-source/, with nothing of the caller's environment but what the builds need. Before
any build it refuses what cannot be released: a tree that differs from HEAD, CHANGELOG, the tag,
README.md's table against the presets, the maintainer (TEMPCHECK_PACKAGE_CONTACT) and
SOURCE_DATE_EPOCH. Then each package preset's workflow runs, side by side."""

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
SOURCE = os.path.join(ROOT, "build", "release-source")  # HEAD's files, as committed
HOME = os.path.join(ROOT, "build", "release-home")  # an empty home, for all the release runs
# What the builds are given of the caller's environment, if it is set; CMAKE_*, DEB_*, CXXFLAGS
# and the rest never reach them.
PASSED = (
    "PATH",
    "SOURCE_DATE_EPOCH",
    "TEMPCHECK_PACKAGE_CONTACT",
    "CTEST_PARALLEL_LEVEL",
    "TMPDIR",
)
# git with no configuration but the repository's, and none of its that runs a command.
GIT = ["git", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-C", ROOT]
SUMMARY = re.compile(
    r"^(?:.*tests passed, .* out of \d+|Total Test time.*"
    r"|(?:The following tests|Why they did not run:).*(?:\n[ \t]+\S.*)*)$",
    re.MULTILINE,
)


def refuse(why):
    sys.exit(f"release: {why}")


def run(command, env, cwd=SOURCE):
    """The output of `command`, which must succeed; CMake's own words where it fails."""
    done = subprocess.run(command, capture_output=True, env=env, cwd=cwd)
    said = done.stdout.decode("utf-8", errors="replace")
    if done.returncode != 0:
        text = done.stderr.decode("utf-8", errors="replace")
        message = re.search(r"\(message\):\n(.*?)(?:\nCall Stack|\n\n|$)", text, re.DOTALL)
        refuse(" ".join((message.group(1) if message else said + text).split()))
    return said


def committed(env):
    """Writes HEAD's files to SOURCE as they were committed, with no filter or conversion, and
    refuses a tree whose files differ from them, or that holds files HEAD does not."""
    top = subprocess.run([*GIT, "rev-parse", "--show-toplevel"], capture_output=True, env=env)
    if top.returncode or os.path.realpath(top.stdout.decode().strip()) != ROOT:
        refuse(f"{ROOT} is not the top of a git work tree of its own. {top.stderr.decode()}")
    files = []
    for entry in run([*GIT, "ls-tree", "-r", "-z", "--full-tree", "HEAD"], env, ROOT).split("\0"):
        if entry:
            meta, name = entry.split("\t", 1)
            mode, kind, object_id = meta.split()
            if mode not in ("100644", "100755"):
                refuse(f"{name} is committed as a {kind} of mode {mode}, not as a file")
            files.append((name, mode, object_id))
    ids = "".join(f"{object_id}\n" for _, _, object_id in files).encode()
    blobs = subprocess.run([*GIT, "cat-file", "--batch"], input=ids, capture_output=True, env=env)
    if blobs.returncode:
        refuse(f"git cat-file failed: {blobs.stderr.decode(errors='replace')}")
    shutil.rmtree(SOURCE, ignore_errors=True)
    at, differ = 0, []
    for name, mode, _ in files:
        header_end = blobs.stdout.index(b"\n", at)
        size = int(blobs.stdout[at:header_end].split()[2])
        data = blobs.stdout[header_end + 1 : header_end + 1 + size]
        at = header_end + 2 + size
        path = Path(SOURCE, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(0o755 if mode == "100755" else 0o644)
        here = Path(ROOT, name)
        if here.is_symlink() or not here.is_file() or here.read_bytes() != data:
            differ.append(name)
    others = run([*GIT, "ls-files", "--others", "--exclude-standard", "-z"], env, ROOT)
    differ += [f"{name} (not committed)" for name in others.split("\0") if name]
    if differ:
        more = f" and {len(differ) - 5} more" if len(differ) > 5 else ""
        refuse(
            f"the tree differs from HEAD, which is what a release builds: {', '.join(differ[:5])}{more}"
        )


def tagged(version, env):
    """Refuses a HEAD that no annotated tag vVERSION names."""
    tag = f"v{version}"
    head = run([*GIT, "rev-parse", "HEAD"], env, ROOT).strip()
    named = subprocess.run(
        [*GIT, "rev-parse", "-q", "--verify", f"refs/tags/{tag}^{{commit}}"],
        capture_output=True,
        env=env,
    )
    if named.returncode:
        refuse(
            f'HEAD is not tagged {tag}, and no commit is: git tag -a {tag} -m "tempcheck {version}"'
        )
    if named.stdout.decode().strip() != head:
        where = run([*GIT, "log", "-1", "--format=%h (%s)", f"refs/tags/{tag}"], env, ROOT).strip()
        refuse(f"{tag} is on {where}, not on HEAD ({head[:12]}): a release is the commit it tags")
    if run([*GIT, "cat-file", "-t", f"refs/tags/{tag}"], env, ROOT).strip() != "tag":
        refuse(
            f"{tag} is a lightweight tag; to make it annotated: git tag -d {tag} && "
            f'git tag -a {tag} -m "tempcheck {version}"'
        )


def packages(env, tree):
    """Each package preset's file, as its configure preset's TEMPCHECK_PACKAGE names it, and what
    is wrong with README.md's table under "## Get it", which must name exactly these."""
    names = re.findall(r'^  "([^"]+)"', run(["cmake", "--list-presets=package"], env, tree), re.M)

    def file_of(name):
        said = run(["cmake", "--preset", name, "-N"], env, tree)
        return name, "".join(re.findall(r'^  TEMPCHECK_PACKAGE="([^"]*)"$', said, re.M))

    with multiprocessing.pool.ThreadPool(len(names) or 1) as pool:
        made = dict(pool.map(file_of, names))
    readme = Path(tree, "README.md").read_text(encoding="utf-8")
    section = readme.partition("\n## Get it\n")[2].split("\n## ")[0]
    listed = set(re.findall(r"^\| `(tempcheck[-_]VERSION[^`]*)`", section, re.M))
    wrong = []
    for name, file in made.items():
        if not file:
            wrong.append(f"package preset {name}'s configure preset sets no TEMPCHECK_PACKAGE")
        elif file not in listed:
            wrong.append(f'README.md\'s table under "## Get it" has no row for {file} ({name})')
    for file in sorted(listed - set(made.values())):
        wrong.append(f'README.md\'s table under "## Get it" names {file}, which no preset makes')
    return made, wrong


def build(version, made, env, logs):
    os.makedirs(logs, exist_ok=True)
    started = time.monotonic()

    def one(name):
        with open(os.path.join(logs, f"{name}.log"), "w", encoding="utf-8") as log:
            status = subprocess.run(
                ["cmake", "--workflow", "--preset", name, "--fresh"],
                cwd=SOURCE,
                env=env,
                stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
            ).returncode
        return name, status, log.name, Path(log.name).read_text(encoding="utf-8", errors="replace")

    failed = []
    with multiprocessing.pool.ThreadPool(len(made)) as pool:
        for name, status, log, text in pool.imap_unordered(one, made):
            took = time.monotonic() - started
            print(f"   {name}: {'FAILED' if status else 'passed'} after {took:.0f} s", flush=True)
            for line in "\n".join(SUMMARY.findall(text)).splitlines():
                print(f"   {name}: {line}")
            if status:
                failed.append((name, log, text))
    for name, log, text in failed:
        print(f"== {name} failed; its log, {log}:\n{text}", end="")
    if failed:
        refuse(f"{', '.join(name for name, _, _ in failed)} failed (above)")
    release = Path(ROOT, "build", "release")
    release.mkdir(parents=True, exist_ok=True)
    for old in set(release.iterdir()) - set(release.glob(f"tempcheck[-_]{version}[-_]*")):
        old.unlink()  # a file of another version
    for name, file in made.items():
        package = os.path.join(SOURCE, "build", name, file)
        if not os.path.isfile(package) or not os.path.isfile(package + ".sha256"):
            refuse(f"{name} made no {file} and its .sha256")
        shutil.copy(package, release)
        print(Path(shutil.copy(package + ".sha256", release)).read_text(encoding="utf-8"), end="")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument(
        "what",
        nargs="?",
        choices=["facts"],
        help="the facts alone, in this tree, as the test facts checks them: README.md's table "
        'under "## Get it" names exactly the package presets\' files',
    )
    parser.add_argument("--check", action="store_true", help="the checks alone, and what it makes")
    parser.add_argument(
        "--logs",
        default=os.path.join(ROOT, "build", "release-logs"),
        metavar="DIR",
        help="where each preset's NAME.log goes (default build/release-logs/, never emptied)",
    )
    opts = parser.parse_args()
    shutil.rmtree(HOME, ignore_errors=True)
    os.makedirs(HOME)
    env = {name: os.environ[name] for name in PASSED if name in os.environ}
    env.update(HOME=HOME, LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull)
    env.setdefault("PATH", os.defpath)
    env.setdefault("CTEST_PARALLEL_LEVEL", str(max(2, (os.cpu_count() or 2) // 2)))
    if opts.what == "facts":
        presets, wrong = packages(env, ROOT)
        print("\n".join(wrong) or f"README.md and the presets agree on {len(presets)} packages")
        sys.exit(1 if wrong else 0)
    committed(env)
    headings = run(["cmake", "-P", "cmake/changelog.cmake"], env).split("\n")
    version = headings[0].split()[0]
    if version == "Unreleased":
        refuse(
            f'CHANGELOG begins with "Unreleased": these sources come after '
            f"{headings[1].split()[0]}, and are no release. To release them, make that line "
            f'"VERSION (YYYY-MM-DD)", commit, and tag the commit vVERSION'
        )
    tagged(version, env)
    presets, wrong = packages(env, SOURCE)
    if wrong:
        refuse("; ".join(wrong))
    print(run(["cmake", "-P", "cmake/maintainer.cmake"], env).strip())
    env["SOURCE_DATE_EPOCH"] = run(["cmake", "-P", "cmake/source-date-epoch.cmake"], env).strip()
    print(f"SOURCE_DATE_EPOCH: {env['SOURCE_DATE_EPOCH']}")
    print(f"The builds' environment: {', '.join(sorted(env))}")
    made = {name: file.replace("VERSION", version) for name, file in presets.items()}
    print(f"tempcheck {version}: {', '.join(made.values())}", flush=True)
    if not opts.check:
        build(version, made, env, os.path.abspath(opts.logs))


if __name__ == "__main__":
    main()
