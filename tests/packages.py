#!/usr/bin/env python3
"""The package that cpack makes, checked with the tools that read it; PROGRAM, after "--", starts the built one."""

import argparse
import email.utils
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from harness import TIMEOUT, check_all, parse, read_cases, report
from manual import outline
from program import BUILD_FACTS, problems, tool

UNIX_ONLY = ("SIGPIPE", "SIGXFSZ", "od -An", "iconv", "non-blocking")


def cpack(opts, scratch):
    made = subprocess.run(
        [opts.cpack, "--config", opts.config, "-B", scratch], capture_output=True, text=True
    )
    names = sorted(n for n in os.listdir(scratch) if os.path.isfile(os.path.join(scratch, n)))
    if made.returncode != 0 or len(names) != 2 or names[1] != names[0] + ".sha256":
        print(made.stdout + made.stderr)
        sys.exit(
            f"FAIL: cpack ended with status {made.returncode}, making {names}, not a package and its .sha256"
        )
    return os.path.join(scratch, names[0])


def manpage_problems(data, name, opts):
    """The manual page, compressed as by gzip -9n (no name, no time, best compression)."""
    if data[:3] != b"\x1f\x8b\x08" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
        return [f"{name} is not compressed as gzip -9n would: header {data[:10].hex()}"]
    with open(opts.page, "rb") as f:
        return [] if gzip.decompress(data) == f.read() else [f"{name} does not hold what it should"]


def tar_problems(root, members, opts, epoch, **source):
    """A tar archive, unpacked in `root`: its files and their checks, its program executable, its entries' time."""
    with tarfile.open(**source) as archive:
        archive.extractall(root, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
        files = {m.name.lstrip("./"): m for m in archive.getmembers() if m.isfile()}
        if set(files) != set(members):
            return [f"it holds {sorted(files)}, expected {sorted(members)}"]
        wrong = [
            f"{m.name} has time {m.mtime}, not {epoch}"
            for m in archive.getmembers()
            if m.mtime != epoch
        ]
        wrong += [
            f"{name} is not executable by all"
            for name, member in files.items()
            if name.endswith("bin/tempcheck") and member.mode & 0o755 != 0o755
        ]
        for name, check in members.items():
            wrong += check(archive.extractfile(files[name]).read(), name, opts) if check else []
    return wrong


def tgz(path, root, opts, epoch):
    stem = os.path.basename(path)[: -len(".tar.gz")]
    members = {
        f"{stem}/bin/tempcheck": None,
        f"{stem}/share/doc/tempcheck/LICENSE": licence_problems,
        f"{stem}/share/man/man1/tempcheck.1.gz": manpage_problems,
    }
    return os.path.join(root, stem, "bin/tempcheck"), tar_problems(
        root, members, opts, epoch, name=path
    )


def zip_(path, root, opts, epoch):
    stem = os.path.basename(path)[: -len(".zip")]
    texts = ("README.txt", "MANUAL.txt", "LICENSE.txt")
    with zipfile.ZipFile(path) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        if names != {f"{stem}/{name}" for name in ("tempcheck.exe", *texts)}:
            return None, [f"it holds {sorted(names)}"]
        archive.extractall(root)
        contents = {name: archive.read(f"{stem}/{name}") for name in texts}
    wrong = [
        f"{name} is not ASCII text with CR LF line ends"
        for name, text in contents.items()
        if not text.isascii() or text.count(b"\n") != text.count(b"\r\n") or b"\r\n" not in text
    ]
    for name, text in contents.items():
        if any(len(line) > 80 for line in text.split(b"\r\n")):
            wrong.append(f"{name} has lines wider than a console's 80 columns")
    if contents["LICENSE.txt"] != licence(opts).replace(b"\n", b"\r\n"):
        wrong.append("LICENSE.txt is not LICENSE with CR LF line ends")
    # MANUAL.txt as Windows help: its headings, nothing for Unix alone, a first line naming exe, version, day.
    text = contents["MANUAL.txt"].decode("ascii", errors="replace")
    (day, _), headings = outline(opts.page)
    lines = text.split("\r\n")
    wrong += [f"MANUAL.txt has no heading {h}" for h in headings if h not in lines]
    wrong += [
        f"MANUAL.txt speaks of {word}, which concerns Unix alone"
        for word in UNIX_ONLY
        if word in text
    ]
    if lines[0] != f"tempcheck.exe {opts.version} ({day})" or "TEMPCHECK(1)" in text:
        wrong.append(
            f"MANUAL.txt begins {lines[0]!r}, not as Windows help for tempcheck.exe {opts.version}"
        )
    return os.path.join(root, stem, "tempcheck.exe"), wrong


def changelog_problems(data, name, opts):
    """The .deb's changelog: CHANGELOG's releases, each signed at the start of its day, and unreleased sources."""
    headings = tool(
        opts.cmake, "-P", os.path.join(opts.source, "cmake", "changelog.cmake")
    ).splitlines()
    text = tool(
        "dpkg-parsechangelog",
        "-l",
        "-",
        "--all",
        "--format",
        "rfc822",
        input=gzip.decompress(data).decode(),
    )
    found = [
        dict(
            re.findall(r"^(\w+):[ ]?(.*)$", entry, re.M),
            body=re.findall(r"^ {2,}\S.*$", entry, re.M),
        )
        for entry in text.split("\n\n")
        if entry.strip()
    ]
    if len(found) != len(headings):
        return [f"{name} has {len(found)} entries, where CHANGELOG has {len(headings)}"]
    wrong, signer = [], opts.maintainer
    for entry, heading in zip(found, headings):
        version, day = (opts.version, None) if heading == "Unreleased" else heading.split()
        expected = (f"{version}-1", "unstable" if day else "UNRELEASED", signer)
        signer = opts.upstream
        signed = email.utils.parsedate_to_datetime(
            entry.get("Date", "Thu, 01 Jan 1970 00:00:00 +0000")
        )
        said = (entry.get("Version"), entry.get("Distribution"), entry.get("Maintainer"))
        if said != expected or not entry["body"]:
            wrong.append(f"{name}: an entry {said}, expected {expected} with its changes")
        elif day and (signed.date().isoformat(), signed.time().isoformat()) != (day, "00:00:00"):
            wrong.append(
                f"{name}: {expected[0]} is signed {entry['Date']}, not at the start of {day}"
            )
        elif not day and signed.date().isoformat() <= headings[1].split()[1]:
            wrong.append(
                f"{name}: the unreleased entry is signed {entry['Date']}, not after the newest release's day"
            )
    return wrong


def licence(opts):
    with open(os.path.join(opts.source, "LICENSE"), "rb") as f:
        return f.read()


def licence_problems(data, name, opts):
    return [] if data == licence(opts) else [f"{name} is not LICENSE"]


def copyright_problems(data, name, opts):
    """Debian's machine-readable copyright file: LICENSE's copyright line and text, as Expat."""
    text = data.decode("utf-8")
    if not text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    ):
        return [f"{name} is not in Debian's machine-readable format"]
    years_holder, body = re.match(
        r"MIT License\n\nCopyright \(c\) ([^\n]*)\n\n(.*?)\n*$", licence(opts).decode(), re.S
    ).groups()
    paragraphs = [f" {line}" if line else " ." for line in body.split("\n")]
    stanza = f"Files: *\nCopyright: {years_holder}\nLicense: Expat\n" + "\n".join(paragraphs) + "\n"
    if stanza not in text:
        return [f'{name} has no "Files: *" stanza holding LICENSE\'s copyright and text as Expat']
    return []


def deb(path, root, opts, epoch):
    fields = dict(re.findall(r"^(\S+): (.*)$", tool("dpkg-deb", "-f", path), re.M))
    expected = {
        "Package": "tempcheck",
        "Section": "utils",
        "Maintainer": opts.maintainer,
        "Version": f"{opts.version}-1",
    }
    wrong = [
        f"{key}: {fields.get(key)!r}, expected {value!r}"
        for key, value in expected.items()
        if fields.get(key) != value
    ]
    if not re.search(r"\blibc6\b", fields.get("Depends", "")):
        wrong.append(f"Depends {fields.get('Depends')!r}, without libc6")
    doc = "usr/share/doc/tempcheck"
    members = {
        "usr/bin/tempcheck": None,
        "usr/share/man/man1/tempcheck.1.gz": manpage_problems,
        f"{doc}/copyright": copyright_problems,
        f"{doc}/changelog.Debian.gz": changelog_problems,
    }
    data = io.BytesIO(
        subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    )
    return os.path.join(root, "usr/bin/tempcheck"), wrong + tar_problems(
        root, members, opts, epoch, fileobj=data
    )


def package(built, opts):
    """Makes the package and checks it, then runs the case table with the packed program."""
    epoch = int(
        tool(opts.cmake, "-P", os.path.join(opts.source, "cmake", "source-date-epoch.cmake"))
    )
    expected = opts.file.replace("VERSION", opts.version)
    with tempfile.TemporaryDirectory() as scratch:
        path = cpack(opts, scratch)
        name = os.path.basename(path)
        wrong = (
            [] if name == expected else [f"cpack made {name}, where README.md names {opts.file}"]
        )
        # README.md's row for the package says "glibc X or later" exactly where the build promises X.
        with open(os.path.join(opts.source, "README.md"), encoding="utf-8") as f:
            rows = [row for row in f if row.startswith(f"| `{opts.file}`")]
        said = re.findall(r"glibc [\d.]+ or later", rows[0]) if rows else None
        if said != ([f"glibc {opts.glibc} or later"] if opts.glibc else []):
            wrong.append(
                f"README.md's row for {opts.file} says {said}, where the build promises glibc {opts.glibc}"
            )
        checked = subprocess.run(
            ["sha256sum", "-c", f"{name}.sha256"], cwd=scratch, capture_output=True, text=True
        )
        if checked.stdout != f"{name}: OK\n":
            wrong.append(
                f"sha256sum -c {name}.sha256: {checked.stdout.strip()} {checked.stderr.strip()}"
            )
        exe, found = {"tar.gz": tgz, "zip": zip_, "deb": deb}[opts.package](
            path, f"{scratch}/unpacked", opts, epoch
        )
        packed = exe and os.path.exists(exe)
        wrong += found + (problems(exe, opts, "the packed program") if packed else [])
        print("".join(f"FAIL: {line}\n" for line in wrong), end="")
        table = read_cases(opts.cases)
        failed = check_all(built[:-1] + [exe], table) if packed else len(table)
        print(
            f"{expected}: {len(table) - failed} of {len(table)} cases passed by the packed program"
        )
    return not wrong and failed == 0


def lintian(opts):
    """lintian accepts the .deb, made afresh: no error and no warning, overrides ignored, one tag let through."""
    with tempfile.TemporaryDirectory() as scratch:
        path = cpack(opts, scratch)
        # The tag concerns only an upload to Debian's own archive, where a first upload closes its ITP bug.
        done = subprocess.run(
            [
                "lintian",
                "--fail-on",
                "error,warning",
                "--no-override",
                "--display-info",
                "--pedantic",
                "--suppress-tags",
                "initial-upload-closes-no-bugs",
                path,
            ],
            capture_output=True,
            text=True,
            timeout=TIMEOUT * 5,
        )
    print(done.stdout + done.stderr, end="")
    wrong = (
        [f"lintian {os.path.basename(path)}: status {done.returncode}"] if done.returncode else []
    )
    return report(wrong, "lintian: the package is accepted")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    modes = parser.add_subparsers(dest="mode", required=True)
    pack = modes.add_parser("package", parents=[BUILD_FACTS], help=package.__doc__)
    lint = modes.add_parser("lintian", help=lintian.__doc__)
    for name in ("cpack", "config", "cmake", "source", "page", "cases", "version", "file"):
        for mode in (pack, lint) if name in ("cpack", "config") else (pack,):
            mode.add_argument(f"--{name}", required=True)
    for name in ("maintainer", "upstream"):  # the .deb's
        pack.add_argument(f"--{name}", default="")
    opts, built = parse(parser)
    sys.exit(0 if (package(built, opts) if opts.mode == "package" else lintian(opts)) else 1)
