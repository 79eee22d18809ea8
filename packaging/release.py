#!/usr/bin/env python3
"""packaging/release.py [--no-test] [--logs DIR]: makes the packages of a
release, as its last step (docs/releasing.md), and gathers each with its
.sha256 in build/release/. A commit tagged vVERSION, VERSION being
CHANGELOG's newest release, makes every package that a package preset in
CMakePresets.json names; one tagged vVERSION-N, N from 2 up, makes the .deb
alone, with Debian revision N.

First, within seconds, whatever can stop the release without a build:
CHANGELOG (cmake/changelog.cmake checks it), the tag, a tree with nothing
changed since, the .deb's maintainer (cmake/maintainer.cmake), and what
README.md's table of packages says of each package against its presets
(the facts below). Then a fresh configure of each preset, side by side,
which stops where a tool is missing, and the name of each package as
configure made it against the table; only then, the presets side by side
at each step, the builds, the tests and cpack. The output of every step is
kept in the directory of logs (default build/release-logs/), and shown in
full where the step fails; of the tests, their summaries.

--no-test leaves the tests out, to make the same packages a second time.
`packaging/release.py facts` checks the facts alone, as the test
release-facts does: README.md names the file of each package preset, in the
form its kind takes, and each file's row says "glibc X or later" exactly
where the preset promises glibc X (TEMPCHECK_GLIBC); no preset's
description names a glibc release of its own. Whether a package must
promise one, and may pack its relocations, configure decides
(cmake/link.cmake), before anything is built.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The name of each kind of package, in the form README.md and the package
# presets give it; cpack makes it with VERSION, and REVISION, filled in.
FORMS = {"TGZ": (r"tempcheck-VERSION-[A-Za-z0-9_.-]+\.tar\.gz", "tempcheck-VERSION-SYSTEM.tar.gz"),
         "ZIP": (r"tempcheck-VERSION-[A-Za-z0-9_.-]+\.zip", "tempcheck-VERSION-SYSTEM.zip"),
         "DEB": (r"tempcheck_VERSION-REVISION_[a-z0-9-]+\.deb", "tempcheck_VERSION-REVISION_ARCHITECTURE.deb")}


class Refused(Exception):
    """What stops the release, said as the last line of its output."""


def cmake_script(name):
    """Runs `cmake -P cmake/NAME.cmake`: its output, or Refused with it."""
    done = subprocess.run(["cmake", "-P", os.path.join(ROOT, "cmake", name)], capture_output=True, text=True,
                          cwd=ROOT)
    if done.returncode != 0:
        print(done.stdout + done.stderr, end="")
        raise Refused(f"cmake/{name} refused (above)")
    return done.stdout.strip()


def configure_presets():
    """Each configure preset by name, with the cache variables and the
    description it inherits."""
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)
    given = {p["name"]: p for p in presets["configurePresets"]}

    def resolved(name):
        preset = given[name]
        parents = preset.get("inherits", [])
        merged = {"cacheVariables": {}, "description": ""}
        for parent in [parents] if isinstance(parents, str) else reversed(parents):
            inherited = resolved(parent)
            merged["cacheVariables"].update(inherited["cacheVariables"])
            merged["description"] = inherited["description"]
        merged["cacheVariables"].update(preset.get("cacheVariables", {}))
        merged["description"] = preset.get("description", merged["description"])
        return merged
    return presets, {name: resolved(name) for name in given}


def packages():
    """Each package preset that ships: (name, file, kind, its configure
    preset's cache variables and description)."""
    presets, configure = configure_presets()
    found = []
    for package in presets.get("packagePresets", []):
        if package.get("hidden"):
            continue
        preset = configure[package["configurePreset"]]
        found.append((package["name"], package.get("displayName", ""),
                      preset["cacheVariables"].get("TEMPCHECK_PACKAGE", ""), preset["cacheVariables"],
                      preset["description"]))
    return found


def fact_problems():
    """What README.md's table and the presets say of each package that does
    not agree with the one statement of it, as the docstring says."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = re.search(r"^## Get it\n(.*?)(?=^## )", readme, re.MULTILINE | re.DOTALL)
    rows = [line for line in (section.group(1) if section else "").splitlines() if line.startswith("|")]
    listed = {name for row in rows for name in re.findall(r"`(tempcheck[-_]VERSION[^`]*)`", row)}
    shipped = packages()
    wrong = []
    if not shipped:
        wrong.append("CMakePresets.json has no package preset")
    named = {file for _, file, _, _, _ in shipped}
    if listed != named:
        wrong.append(f"README.md's table under \"Get it\" names {sorted(listed)}, "
                     f"and the package presets {sorted(named)}")
    for name, file, kind, variables, description in shipped:
        if kind not in FORMS:
            wrong.append(f"{name}: TEMPCHECK_PACKAGE is {kind!r}, not one of {', '.join(FORMS)}")
            continue
        if not re.fullmatch(FORMS[kind][0], file):
            wrong.append(f"{name}: its displayName {file!r} is no {kind} package's name, {FORMS[kind][1]}")
        floor = variables.get("TEMPCHECK_GLIBC", "")
        if re.search(r"glibc \d", description):
            wrong.append(f"{name}: its configure preset's description names a glibc release, which "
                         f"TEMPCHECK_GLIBC alone states")
        row = next((row for row in rows if f"`{file}`" in row), None)
        if row is None:
            continue
        said = re.findall(r"glibc (\d+(?:\.\d+)*)", row)
        if floor and (said != [floor] or f"glibc {floor} or later" not in row):
            wrong.append(f"{name}: README.md's row for {file} says glibc {said or 'nothing'}, "
                         f"where the preset promises \"glibc {floor} or later\"")
        elif not floor and said:
            wrong.append(f"{name}: README.md's row for {file} says glibc {said}, which the preset does not "
                         f"promise")
    return wrong


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True)


def what_to_make(version):
    """The Debian revision, and whether the release is the .deb alone, from
    the tag of HEAD: vVERSION, or vVERSION-N for a new .deb of VERSION."""
    if not os.path.exists(os.path.join(ROOT, ".git")):
        return 1, False  # sources without their history have only CHANGELOG to go by
    tags = git("tag", "--points-at", "HEAD").stdout.split()
    ours = [tag for tag in tags if re.fullmatch(rf"v{re.escape(version)}(-[1-9]\d*)?", tag)]
    if not ours:
        others = f" (HEAD is tagged {', '.join(tags)})" if tags else ""
        raise Refused(f"HEAD is not tagged v{version}: a release is a commit tagged v{version}, or "
                      f"v{version}-N for a .deb of Debian revision N alone{others}")
    if len(ours) > 1:
        raise Refused(f"HEAD is tagged {' and '.join(ours)}: a release is one of them")
    if git("status", "--porcelain").stdout:
        raise Refused("the tree has changes that are not committed")
    revision = int(ours[0].rpartition("-")[2]) if "-" in ours[0] else 1
    if revision == 1 and ours[0].endswith("-1"):
        raise Refused(f"{ours[0]}: the first .deb of {version} comes with the release, tagged v{version}")
    return revision, revision > 1


def summary(log):
    """What a test run's log says at its end: CTest's summary, the tests
    that failed or did not run, and why."""
    keep = re.compile(r"tests passed|Total Test time|The following tests|Why they did not run|^\s+\d+ - |^  \S+: ")
    with open(log, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f if keep.search(line)]


def side_by_side(step, commands, logs, env=None):
    """Runs each preset's command of `step` at once, each with its output in
    a log of its own, and says how each went, as it ends; where any fails,
    shows its log in full and stops the release."""
    print(f"== {step}: {', '.join(commands)}", flush=True)
    started = time.monotonic()

    def one(name):
        log = os.path.join(logs, f"{step}-{name}.log")
        with open(log, "w", encoding="utf-8") as out:
            out.write(f"$ {' '.join(commands[name])}\n")
            out.flush()
            done = subprocess.run(commands[name], cwd=ROOT, stdout=out, stderr=subprocess.STDOUT, env=env,
                                  stdin=subprocess.DEVNULL)
        return name, done.returncode, log, time.monotonic() - started

    failed = []
    with concurrent.futures.ThreadPoolExecutor(len(commands)) as pool:
        for name, status, log, took in (f.result() for f in concurrent.futures.as_completed(
                [pool.submit(one, name) for name in commands])):
            print(f"   {name}: {'done' if status == 0 else f'FAILED, status {status}'} after {took:.0f} s", flush=True)
            if step == "test":
                for line in summary(log):
                    print(f"      {line}")
            if status != 0:
                failed.append((name, log))
    for name, log in failed:
        print(f"== {step} {name} failed; its log, {os.path.relpath(log, ROOT)}:")
        with open(log, encoding="utf-8", errors="replace") as f:
            print(f.read(), end="")
    if failed:
        raise Refused(f"{step} failed for {', '.join(name for name, _ in failed)} (above)")


def release(no_test, logs):
    version, _, state = cmake_script("changelog.cmake").split()
    if state != "released":
        raise Refused(f"CHANGELOG begins with \"Unreleased\": these sources come after {version}, and are no "
                      f"release. To release them, turn that line into \"VERSION (YYYY-MM-DD)\", commit, and tag "
                      f"the commit vVERSION (docs/releasing.md)")
    revision, deb_alone = what_to_make(version)
    print(cmake_script("maintainer.cmake"))
    wrong = fact_problems()
    for line in wrong:
        print(f"FAIL: {line}")
    if wrong:
        raise Refused("README.md and the presets do not agree (above)")
    shipped = [(name, file, kind) for name, file, kind, _, _ in packages() if not deb_alone or kind == "DEB"]
    if not shipped:
        raise Refused(f"revision {revision} is a .deb alone, and no package preset makes one")
    made = {name: f"build/{name}/" + file.replace("VERSION", version).replace("REVISION", str(revision))
            for name, file, _ in shipped}
    print(f"== tempcheck {version}{f', Debian revision {revision}' if revision > 1 else ''}: "
          f"{', '.join(os.path.basename(path) for path in made.values())}")

    os.makedirs(logs, exist_ok=True)  # each step's log is written afresh
    side_by_side("configure", {name: ["cmake", "--preset", name, "--fresh"] + (
        [f"-DTEMPCHECK_DEB_REVISION={revision}"] if kind == "DEB" else []) for name, _, kind in shipped}, logs)
    # What configure will have cpack make, against what the table says.
    wrong = []
    for name, path in made.items():
        with open(os.path.join(ROOT, "build", name, "package-name.txt"), encoding="utf-8") as f:
            configured = f.read().strip()
        if configured != os.path.basename(path):
            wrong.append(f"{name} makes {configured}, where its preset and README.md say {os.path.basename(path)}")
    for line in wrong:
        print(f"FAIL: {line}")
    if wrong:
        raise Refused("a package would not be what README.md says (above); nothing was built")
    side_by_side("build", {name: ["cmake", "--build", "--preset", name] for name in made}, logs)
    if not no_test:
        # Each preset's tests at once, each suite with half the processors
        # where the caller does not set CTEST_PARALLEL_LEVEL: the suites
        # under an emulator wait on its start-ups as much as on a processor.
        env = dict(os.environ)
        if not env.get("CTEST_PARALLEL_LEVEL"):
            cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
            env["CTEST_PARALLEL_LEVEL"] = str(max(2, cores // 2))
        side_by_side("test", {name: ["ctest", "--preset", name] for name in made}, logs, env)
    side_by_side("pack", {name: ["cpack", "--preset", name] for name in made}, logs)

    gathered = os.path.join(ROOT, "build", "release")
    shutil.rmtree(gathered, ignore_errors=True)
    os.makedirs(gathered)
    print("== the release, in build/release/:")
    for name, path in made.items():
        source = os.path.join(ROOT, path)
        if not os.path.isfile(source) or not os.path.isfile(source + ".sha256"):
            raise Refused(f"{name} did not make {path} and its .sha256")
        for made_file in (source, source + ".sha256"):
            shutil.copy(made_file, gathered)
        with open(source + ".sha256", encoding="ascii") as f:
            line = f.read()
        with open(source, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if line != f"{digest}  {os.path.basename(path)}\n":
            raise Refused(f"{path}.sha256 holds {line!r}, not its hash {digest}")
        print(line, end="")
        if path.endswith(".deb"):
            maintainer = subprocess.run(["dpkg-deb", "-f", source, "Maintainer"], capture_output=True, text=True)
            print(f"   {os.path.basename(path)} names its maintainer: {maintainer.stdout.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", nargs="?", choices=["facts"], help="the facts alone")
    parser.add_argument("--no-test", action="store_true", help="leave the tests out")
    parser.add_argument("--logs", default=os.path.join(ROOT, "build", "release-logs"), metavar="DIR",
                        help="where each step's output is kept (default build/release-logs)")
    opts = parser.parse_args()
    try:
        if opts.what == "facts":
            wrong = fact_problems()
            for line in wrong:
                print(f"FAIL: {line}")
            if wrong:
                sys.exit(1)
            print(f"README.md and the presets agree on {len(packages())} packages")
        else:
            release(opts.no_test, os.path.abspath(opts.logs))
    except Refused as refusal:
        print(f"release: {refusal}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
