#!/usr/bin/env python3
"""Makes a release's packages and their .sha256 files in build/release/ (docs/releasing.md) from
the commit tagged vVERSION, VERSION being CHANGELOG's newest release: its files as committed, in
build/release-source/, built with nothing of the environment but PASSED. Before any build it
refuses a tree that differs from HEAD, CHANGELOG, the tag, README.md's table against the presets,
the maintainer (TEMPCHECK_PACKAGE_CONTACT) and SOURCE_DATE_EPOCH."""

import argparse
import json
import multiprocessing.pool
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
SOURCE = os.path.join(ROOT, "build", "release-source")
PASSED = "PATH TMPDIR CTEST_PARALLEL_LEVEL SOURCE_DATE_EPOCH TEMPCHECK_PACKAGE_CONTACT".split()
# git with no configuration but the repository's, and none of that which runs a command.
GIT = ["git", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-C", ROOT]


def refuse(why):
    sys.exit(f"release: {why}")


def run(command, env, cwd=SOURCE, data=None):
    """What `command` prints, which must succeed; CMake's own words where it fails."""
    done = subprocess.run(command, input=data, capture_output=True, env=env, cwd=cwd)
    if done.returncode != 0:
        said = done.stderr.decode("utf-8", errors="replace")
        message = re.search(r"\(message\):\n(.*?)(?:\nCall Stack|\n\n|$)", said, re.DOTALL)
        refuse(" ".join((message.group(1) if message else said).split()))
    return done.stdout if data else done.stdout.decode("utf-8", errors="replace")


def committed(env):
    """Writes HEAD's files to SOURCE as committed, with no filter or conversion, and refuses a
    tree whose files differ from them, however git is told to overlook it."""
    top = run([*GIT, "rev-parse", "--show-toplevel"], env, ROOT).strip()
    if os.path.realpath(top) != ROOT:
        refuse(f"{ROOT} is not the top of a git work tree of its own")
    files = []
    for entry in run([*GIT, "ls-tree", "-r", "-z", "HEAD"], env, ROOT).split("\0")[:-1]:
        meta, name = entry.split("\t", 1)
        mode, kind, blob = meta.split()
        if mode not in ("100644", "100755"):
            refuse(f"{name} is committed as a {kind} of mode {mode}, not as a file")
        files.append((name, mode, blob))
    wanted = "".join(f"{blob}\n" for _, _, blob in files).encode()
    blobs = run([*GIT, "cat-file", "--batch"], env, ROOT, wanted)
    shutil.rmtree(SOURCE, ignore_errors=True)
    differ = []
    for name, mode, _ in files:
        header, blobs = blobs.split(b"\n", 1)
        size = int(header.split()[2])
        data, blobs = blobs[:size], blobs[size + 1 :]
        path = Path(SOURCE, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(0o755 if mode == "100755" else 0o644)
        here = Path(ROOT, name)
        if here.is_symlink() or not here.is_file() or here.read_bytes() != data:
            differ.append(name)
    others = run([*GIT, "ls-files", "--others", "--exclude-standard", "-z"], env, ROOT)
    differ += [f"{name} (not committed)" for name in others.split("\0")[:-1]]
    if differ:
        more = f" and {len(differ) - 5} more" if len(differ) > 5 else ""
        refuse(f"the tree differs from HEAD, which a release builds: {', '.join(differ[:5])}{more}")


def tagged(version, env):
    tag = f"v{version}"
    head = run([*GIT, "rev-parse", "HEAD"], env, ROOT).strip()
    verify = [*GIT, "rev-parse", "-q", "--verify", f"refs/tags/{tag}^{{commit}}"]
    named = subprocess.run(verify, capture_output=True, env=env)
    if named.returncode:
        refuse(
            f'HEAD is not tagged {tag}, and no commit is: git tag -a {tag} -m "tempcheck {version}"'
        )
    if named.stdout.decode().strip() != head:
        where = run([*GIT, "log", "-1", "--format=%h (%s)", tag], env, ROOT).strip()
        refuse(f"{tag} is on {where}, not on HEAD ({head[:12]}): a release is the commit it tags")
    if run([*GIT, "cat-file", "-t", f"refs/tags/{tag}"], env, ROOT).strip() != "tag":
        again = f'git tag -d {tag} && git tag -a {tag} -m "tempcheck {version}"'
        refuse(f"{tag} is a lightweight tag; to annotate it: {again}")


def packages(tree):
    """Each package preset's file, as its configure preset's TEMPCHECK_PACKAGE names it, and what
    is wrong with README.md's table under "## Get it", which must name these and no others."""
    try:
        presets = json.loads(Path(tree, "CMakePresets.json").read_text(encoding="utf-8"))
        configure = {preset["name"]: preset for preset in presets["configurePresets"]}

        def cache(name):  # a configure preset's cache variables, and those it inherits
            preset, found = configure[name], {}
            parents = preset.get("inherits", [])
            for parent in reversed([parents] if isinstance(parents, str) else parents):
                found.update(cache(parent))
            return {**found, **preset.get("cacheVariables", {})}

        made = {}
        for preset in presets.get("packagePresets", []):
            if not preset.get("hidden"):
                named = cache(preset["configurePreset"]).get("TEMPCHECK_PACKAGE", "")
                made[preset["name"]] = named
    except (ValueError, KeyError, TypeError) as error:
        refuse(f"CMakePresets.json cannot be read for its packages: {error!r}")
    readme = Path(tree, "README.md").read_text(encoding="utf-8").partition("\n## Get it\n")[2]
    listed = set(re.findall(r"^\| `(tempcheck[-_]VERSION[^`]*)`", readme.split("\n## ")[0], re.M))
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

    def one(name):
        with open(os.path.join(logs, f"{name}.log"), "w") as log:
            command = ["cmake", "--workflow", "--preset", name, "--fresh"]
            status = subprocess.run(command, cwd=SOURCE, env=env, stdout=log, stderr=log).returncode
        print(f"   {name}: {'FAILED' if status else 'passed'}; its log: {log.name}", flush=True)
        return status

    with multiprocessing.pool.ThreadPool(len(made)) as pool:
        failed = [name for name, status in zip(made, pool.map(one, made)) if status]
    for name in failed:
        print(f"== {name}'s log:\n{Path(logs, name + '.log').read_text(errors='replace')}")
    if failed:
        refuse(f"{', '.join(failed)} failed (above)")
    release = Path(ROOT, "build", "release")
    release.mkdir(parents=True, exist_ok=True)
    for old in set(release.iterdir()) - set(release.glob(f"tempcheck[-_]{version}[-_]*")):
        old.unlink()  # a file of another version
    for name, file in made.items():
        for made_file in (file, f"{file}.sha256"):
            shutil.copy(os.path.join(SOURCE, "build", name, made_file), release)
        print(Path(release, f"{file}.sha256").read_text(), end="")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--check", action="store_true", help="the checks alone, and what it makes")
    logs = os.path.join(ROOT, "build", "release-logs")
    parser.add_argument("--logs", default=logs, metavar="DIR", help="where each NAME.log goes")
    opts = parser.parse_args()
    env = {name: os.environ[name] for name in PASSED if name in os.environ}
    home = os.path.join(ROOT, "build", "release-home")  # empty, for every run
    env.update(HOME=home, LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull)
    env.setdefault("CTEST_PARALLEL_LEVEL", str(max(2, (os.cpu_count() or 2) // 2)))
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    committed(env)
    headings = run(["cmake", "-P", "cmake/changelog.cmake"], env).split("\n")
    version = headings[0].split()[0]
    if version == "Unreleased":
        refuse(
            f'CHANGELOG begins with "Unreleased": these sources come after {headings[1]}, and are '
            'no release. To release them, make that line "VERSION (YYYY-MM-DD)", commit, and tag '
            "the commit vVERSION"
        )
    tagged(version, env)
    presets, wrong = packages(SOURCE)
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
