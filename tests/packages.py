#!/usr/bin/env python3
"""The package that cpack makes of the build, checked with the tools that
read it: `package` makes it in a scratch directory, then checks its name
against README.md's form of it, its .sha256 with sha256sum -c, what it
holds (every member packed with the release's time; the manual page as
gzip -9n leaves it; the Windows text with CR LF line ends; for the .deb,
dpkg-deb's fields and dpkg-parsechangelog's reading of its changelog), the
packed program's headers (program.py), and then runs the case table with
the packed program. `lintian` holds the .deb to lintian. PROGRAM, after
"--", is the command that starts the built tempcheck, behind its emulator
where it has one; the packed program is run the same way.
"""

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program  # noqa: E402
from harness import TIMEOUT, check_all, parse, read_cases, report  # noqa: E402
from manual import outline  # noqa: E402

# Tags that concern only an upload to Debian's own archive, where a first
# upload closes the bug that announced the package (its ITP).
LINTIAN_SUPPRESSED = ["initial-upload-closes-no-bugs"]
# What the manual page says for Unix alone, and leaves out of its text for
# Windows.
UNIX_ONLY = ("SIGPIPE", "SIGXFSZ", "od -An", "iconv", "non-blocking", "/proc/self/exe", "ld.so", "tempcheck; cat")


def run(*command, **options):
    return subprocess.run(command, capture_output=True, check=True, timeout=TIMEOUT, **options).stdout


def cpack(opts, scratch):
    """Makes the package in `scratch`: its path, or None and the problem."""
    made = subprocess.run([opts.cpack, "--config", opts.config, "-B", scratch], capture_output=True, text=True)
    names = sorted(n for n in os.listdir(scratch) if os.path.isfile(os.path.join(scratch, n)))
    if made.returncode != 0 or len(names) != 2 or names[1] != names[0] + ".sha256":
        print(made.stdout + made.stderr)
        return None, [f"cpack ended with status {made.returncode}, making {names}, not a package and its .sha256"]
    return os.path.join(scratch, names[0]), []


def gzip_problems(data, original, name):
    """A file compressed as by gzip -9n (no name, no time, best compression)."""
    if data[:3] != b"\x1f\x8b\x08" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
        return [f"{name} is not compressed as gzip -9n would: header {data[:10].hex()}"]
    return [] if gzip.decompress(data) == original else [f"{name} does not hold what it should"]


def members_problems(archive, members, epoch):
    """A tar archive's files, each with its check (None: present), and every
    entry packed with the release's time."""
    files = {m.name.lstrip("./"): m for m in archive.getmembers() if m.isfile()}
    if set(files) != set(members):
        return [f"it holds {sorted(files)}, expected {sorted(members)}"]
    wrong = [f"{m.name} has time {m.mtime}, not {epoch}" for m in archive.getmembers() if m.mtime != epoch]
    for name, check in members.items():
        if check:
            wrong += check(archive.extractfile(files[name]).read(), name)
    return wrong


def tgz(path, root, opts, epoch):
    stem = os.path.basename(path)[:-len(".tar.gz")]
    with open(opts.page, "rb") as f:
        page = f.read()
    members = {f"{stem}/bin/tempcheck": None, f"{stem}/share/doc/tempcheck/LICENSE": None,
               f"{stem}/share/man/man1/tempcheck.1.gz": lambda data, name: gzip_problems(data, page, name)}
    with tarfile.open(path) as archive:
        wrong = members_problems(archive, members, epoch)
        if not wrong and archive.getmember(f"{stem}/bin/tempcheck").mode & 0o755 != 0o755:
            wrong.append("bin/tempcheck is not executable by all")
        archive.extractall(root, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    return os.path.join(root, stem, "bin/tempcheck"), wrong


def zip_(path, root, opts, epoch):
    stem = os.path.basename(path)[:-len(".zip")]
    texts = ("README.txt", "MANUAL.txt", "LICENSE.txt")
    with zipfile.ZipFile(path) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        if names != {f"{stem}/{name}" for name in ("tempcheck.exe", *texts)}:
            return None, [f"it holds {sorted(names)}"]
        archive.extractall(root)
    wrong = []
    for name in texts:
        with open(os.path.join(root, stem, name), "rb") as f:
            text = f.read()
        if not text.isascii() or text.count(b"\n") != text.count(b"\r\n") or b"\r\n" not in text:
            wrong.append(f"{name} is not ASCII text with CR LF line ends")
    # The manual as Windows help: its headings, nothing that concerns Unix
    # alone, and a first line naming the exe, this version and the page's day.
    with open(os.path.join(root, stem, "MANUAL.txt"), encoding="ascii", errors="replace", newline="") as f:
        text = f.read()
    (day, _), headings = outline(opts.page)
    lines = text.split("\r\n")
    wrong += [f"MANUAL.txt has no heading {h}" for h in headings if h not in lines]
    wrong += [f"MANUAL.txt speaks of {word}, which concerns Unix alone" for word in UNIX_ONLY if word in text]
    if lines[0] != f"tempcheck.exe {opts.version} ({day})" or "TEMPCHECK(1)" in text:
        wrong.append(f"MANUAL.txt begins {lines[0]!r}, not as Windows help for tempcheck.exe {opts.version}")
    return os.path.join(root, stem, "tempcheck.exe"), wrong


def changelog_problems(data, name, opts):
    """The .deb's changelog, as dpkg-parsechangelog reads it, against the
    headings of CHANGELOG, as cmake/changelog.cmake reads them: each
    release signed at the start of its day, the newest by the maintainer
    with the .deb's revision, the others by the project; unreleased
    sources an entry of their own, signed after the newest release's day."""
    headings = run(opts.cmake, "-P", os.path.join(opts.source, "cmake", "changelog.cmake"), text=True).split("\n")
    with tempfile.NamedTemporaryFile() as f:
        f.write(gzip.decompress(data))
        f.flush()
        entries = run("dpkg-parsechangelog", "-l", f.name, "--all", "--format", "rfc822", text=True).split("\n\n")
    found = [dict(re.findall(r"^(\w+):[ ]?(.*)$", entry, re.M), body=re.findall(r"^ {2,}\S.*$", entry, re.M))
             for entry in entries if entry.strip()]
    expected, revision, signer = [], opts.revision, opts.maintainer
    for heading in filter(None, headings):
        if heading == "Unreleased":
            expected.append((f"{opts.version}-{revision}", "UNRELEASED", signer, None))
        else:
            version, day = heading.split()
            expected.append((f"{version}-{revision}", "unstable", signer, day))
        revision, signer = "1", opts.upstream
    wrong = []
    if len(found) != len(expected):
        return [f"{name} has {len(found)} entries, where CHANGELOG has {len(expected)}"]
    for entry, (version, distribution, by, day) in zip(found, expected):
        signed = email.utils.parsedate_to_datetime(entry.get("Date", "Thu, 01 Jan 1970 00:00:00 +0000"))
        said = (entry.get("Version"), entry.get("Distribution"), entry.get("Maintainer"))
        if said != (version, distribution, by) or not entry["body"]:
            wrong.append(f"{name}: an entry {said}, expected {(version, distribution, by)} with its changes")
        elif day and (signed.date().isoformat(), signed.time().isoformat()) != (day, "00:00:00"):
            wrong.append(f"{name}: {version} is signed {entry['Date']}, not at the start of {day}")
        elif not day and signed.date().isoformat() <= expected[1][3]:
            wrong.append(f"{name}: the unreleased entry is signed {entry['Date']}, not after the newest release's day")
    return wrong


def copyright_problems(data, name, opts):
    """Debian's machine-readable copyright file, saying what LICENSE says."""
    text = data.decode("utf-8")
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
        return [f"{name} is not in Debian's machine-readable format"]
    if not re.search(rf"^Files: \*\nCopyright: [\d, -]+ {re.escape(opts.holder)}\nLicense: Expat\n( .*\n)+", text, re.M):
        return [f"{name} has no \"Files: *\" stanza for {opts.holder} under the Expat licence"]
    return []


def deb(path, root, opts, epoch):
    fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", path, text=True), re.M))
    expected = {"Package": "tempcheck", "Section": "utils", "Maintainer": opts.maintainer,
                "Version": f"{opts.version}-{opts.revision}"}
    wrong = [f"{key}: {fields.get(key)!r}, expected {value!r}" for key, value in expected.items()
             if fields.get(key) != value]
    if not re.search(r"\blibc6\b", fields.get("Depends", "")):
        wrong.append(f"Depends {fields.get('Depends')!r}, without libc6")
    with open(opts.page, "rb") as f:
        page = f.read()
    doc = "usr/share/doc/tempcheck"
    members = {"usr/bin/tempcheck": None,
               "usr/share/man/man1/tempcheck.1.gz": lambda data, name: gzip_problems(data, page, name),
               f"{doc}/copyright": lambda data, name: copyright_problems(data, name, opts),
               f"{doc}/changelog.Debian.gz": lambda data, name: changelog_problems(data, name, opts)}
    with tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", "--fsys-tarfile", path))) as archive:
        wrong += members_problems(archive, members, epoch)
    run("dpkg-deb", "-x", path, root)
    return os.path.join(root, "usr/bin/tempcheck"), wrong


def package(built, opts):
    """Makes the package and checks it, then runs the case table with the
    packed program."""
    *emulator, _ = built
    epoch = int(run(opts.cmake, "-P", os.path.join(opts.source, "cmake", "source-date-epoch.cmake")))
    expected = opts.file.replace("VERSION", opts.version).replace("REVISION", opts.revision)
    with tempfile.TemporaryDirectory() as scratch:
        path, wrong = cpack(opts, scratch)
        exe = None
        if path:
            name = os.path.basename(path)
            if name != expected:
                wrong.append(f"cpack made {name}, where README.md names {opts.file}")
            checked = subprocess.run(["sha256sum", "-c", f"{name}.sha256"], cwd=scratch, capture_output=True, text=True)
            if checked.stdout != f"{name}: OK\n":
                wrong.append(f"sha256sum -c {name}.sha256: {checked.stdout.strip()} {checked.stderr.strip()}")
            unpack = {"TGZ": tgz, "ZIP": zip_, "DEB": deb}[opts.package]
            exe, found = unpack(path, os.path.join(scratch, "unpacked"), opts, epoch)
            wrong += found
        if exe and os.path.exists(exe):
            opts.readelf = opts.readelf or "readelf"
            wrong += program.problems(exe, opts, "the packed program")
        for line in wrong:
            print(f"FAIL: {line}")
        table = read_cases(opts.cases)
        failed = check_all(emulator + [exe], table) if exe and os.path.exists(exe) else len(table)
        print(f"{expected}: {len(table) - failed} of {len(table)} cases passed by the packed program")
    return not wrong and failed == 0


def lintian(opts):
    """lintian accepts the .deb, which cpack makes afresh in a scratch
    directory: no error and no warning, overrides ignored, with only the
    tags in LINTIAN_SUPPRESSED let through."""
    with tempfile.TemporaryDirectory() as scratch:
        path, wrong = cpack(opts, scratch)
        if path:
            done = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-override", "--display-info",
                                   "--pedantic", "--suppress-tags", ",".join(LINTIAN_SUPPRESSED), path],
                                  capture_output=True, text=True, timeout=TIMEOUT * 5)
            print(done.stdout + done.stderr, end="")
            if done.returncode != 0:
                wrong.append(f"lintian {os.path.basename(path)}: status {done.returncode}")
    return report(wrong, "lintian: the package is accepted")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    modes = parser.add_subparsers(dest="mode", required=True)
    pack = modes.add_parser("package", help=package.__doc__)
    program.build_facts(pack)
    for name in ("cpack", "config", "cmake", "source", "page", "cases", "version", "file"):
        pack.add_argument(f"--{name}", required=True)
    for name in ("revision", "maintainer", "upstream", "holder"):  # the .deb's
        pack.add_argument(f"--{name}", default="1" if name == "revision" else "")
    lint = modes.add_parser("lintian", help=lintian.__doc__)
    for name in ("cpack", "config"):
        lint.add_argument(f"--{name}", required=True)
    opts, built = parse(parser)
    sys.exit(0 if (package(built, opts) if opts.mode == "package" else lintian(opts)) else 1)


if __name__ == "__main__":
    main()
