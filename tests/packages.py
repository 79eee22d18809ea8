#!/usr/bin/env python3
"""The package that cpack makes of the build, checked: what it holds, its
name and checksum, the program in it, and for the .deb Debian's files and
lintian. Each mode is the test of the same name (package GENERATOR is the
test package.KIND). PROGRAM is the command that starts the built
tempcheck, behind its emulator where one is used; the packed program is
run the same way.
"""

import datetime
import email.utils
import gzip
import hashlib
import io
import os
import re
import subprocess
import tarfile
import tempfile
import zipfile

import binaries
import harness
from harness import TIMEOUT, check_all, copyright_line, read_cases, report
from manual import outline
from program import binary_problems, with_build_facts


def cpack(opts, generator, scratch):
    """Makes one package in `scratch`: its path and its checksum file's, or
    the problems."""
    result = subprocess.run([opts.cpack, "--config", opts.config, "-G", generator, "-C", opts.configuration,
                             "-B", scratch], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        return None, [f"cpack -G {generator} ended with status {result.returncode}"]
    made = sorted(name for name in os.listdir(scratch) if os.path.isfile(os.path.join(scratch, name)))
    packages = [name for name in made if not name.endswith(".sha256")]
    if len(packages) != 1 or made != sorted(packages + [packages[0] + ".sha256"]):
        return None, [f"cpack -G {generator} made {made}, expected a package and its .sha256"]
    return os.path.join(scratch, packages[0]), []


def checksum_problems(path):
    """The .sha256 beside the package is what sha256sum -c reads: the hash,
    two spaces, the file's name."""
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(path + ".sha256", encoding="ascii") as f:
        line = f.read()
    name = os.path.basename(path)
    return [] if line == f"{digest}  {name}\n" else [f"{name}.sha256 holds {line!r}, not '{digest}  {name}'"]


def source_file(opts, name):
    with open(os.path.join(opts.source, name), "rb") as f:
        return f.read()


def gzip_problems(data, original, name):
    """A file compressed as by gzip -9n (no file name, no time stamp, best
    compression) from `original`."""
    if data[:3] != b"\x1f\x8b\x08" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
        return [f"{name} is not compressed as gzip -9n would: header {data[:10].hex()}"]
    return [] if gzip.decompress(data) == original else [f"{name} does not hold what it should"]


def tar_problems(archive, members, epoch, label):
    """The members of a tar archive: each named file with its contents (None:
    any), and every entry packed with the release's time."""
    wrong = []
    files = {m.name.lstrip("./"): m for m in archive.getmembers() if m.isfile()}
    if set(files) != set(members):
        return [f"{label} holds {sorted(files)}, expected {sorted(members)}"]
    wrong += [f"{label}: {m.name} has time {m.mtime}, not {epoch}" for m in archive.getmembers() if m.mtime != epoch]
    for name, contents in members.items():
        data = archive.extractfile(files[name]).read()
        if callable(contents):
            wrong += contents(data, name)
        elif contents is not None and data != contents:
            wrong.append(f"{label}: {name} does not hold what it should")
    return wrong


# What the manual page says for Unix alone, and leaves out of its text for
# Windows.
UNIX_ONLY = ("SIGHUP", "SIGPIPE", "SIGXFSZ", "od -An", "iconv", "non-blocking", "/proc/self/exe", "ld.so",
             "tempcheck; cat")


def manual_text_problems(text, page, version):
    """MANUAL.txt is the manual page as text for Windows: each section
    heading of the page on a line of its own, nothing that concerns Unix
    alone, and the footer naming this version and the page's date."""
    (date, _), headings = outline(page)
    text = text.decode("ascii")
    lines = text.split("\r\n")
    wrong = [f"MANUAL.txt has no heading {h}" for h in headings if h not in lines]
    wrong += [f"MANUAL.txt speaks of {word}, which concerns Unix alone" for word in UNIX_ONLY if word in text]
    footer = [line for line in lines if line.strip()][-1]
    if not re.fullmatch(rf"tempcheck {re.escape(version)} +{date} +TEMPCHECK\(1\)", footer):
        wrong.append(f"MANUAL.txt ends {footer!r}, not with a footer naming {version} and {date}")
    return wrong


def unpack_zip(path, root, opts):
    stem = f"tempcheck-{opts.version}-win64"
    crlf = {"LICENSE.txt": source_file(opts, "LICENSE").replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")}
    wrong = [] if os.path.basename(path) == f"{stem}.zip" else [f"named {os.path.basename(path)}, not {stem}.zip"]
    with zipfile.ZipFile(path) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        expected = {f"{stem}/{name}" for name in ("tempcheck.exe", "README.txt", "MANUAL.txt", "LICENSE.txt")}
        if names != expected:
            return None, wrong + [f"holds {sorted(names)}, expected {sorted(expected)}"]
        archive.extractall(root)
    for name in ("README.txt", "MANUAL.txt", "LICENSE.txt"):
        with open(os.path.join(root, stem, name), "rb") as f:
            text = f.read()
        if not text.isascii() or text.count(b"\n") != text.count(b"\r\n") or b"\r\n" not in text:
            wrong.append(f"{name} is not ASCII text with CR LF line ends")
        if name in crlf and text != crlf[name]:
            wrong.append(f"{name} is not {name.replace('.txt', '')} with CR LF line ends")
        if name == "MANUAL.txt" and text.isascii():
            wrong += manual_text_problems(text, opts.page, opts.version)
    return os.path.join(root, stem, "tempcheck.exe"), wrong


def unpack_tgz(path, root, opts, epoch):
    stem = f"tempcheck-{opts.version}-{opts.system_name}"
    wrong = [] if os.path.basename(path) == f"{stem}.tar.gz" else [f"named {os.path.basename(path)}, not {stem}.tar.gz"]
    program = f"{stem}/bin/tempcheck"
    with open(opts.page, "rb") as f:
        page = f.read()
    members = {program: None,
               f"{stem}/share/man/man1/tempcheck.1.gz": lambda data, name: gzip_problems(data, page, name),
               f"{stem}/share/doc/tempcheck/LICENSE": source_file(opts, "LICENSE")}
    with tarfile.open(path) as archive:
        wrong += tar_problems(archive, members, epoch, os.path.basename(path))
        if wrong:
            return None, wrong
        mode = archive.getmember(program).mode
        if mode & 0o755 != 0o755:
            wrong.append(f"{program} has mode {mode:o}")
        archive.extractall(root, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    return os.path.join(root, program), wrong


def deb_fields(path):
    text = subprocess.run(["dpkg-deb", "-f", path], capture_output=True, text=True, check=True).stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def copyright_problems(data, name, license_text):
    """Debian's machine-readable copyright file, saying what LICENSE says."""
    text = data.decode("utf-8")
    wrong = []
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
        wrong.append(f"{name} is not in Debian's machine-readable format")
    holder = copyright_line(license_text)[1]
    stanza = re.search(r"^Files: \*\nCopyright: (.+)\nLicense: Expat\n((?: .*\n)+)", text, re.MULTILINE)
    if not stanza or stanza.group(1) != holder:
        wrong.append(f"{name} has no \"Files: *\" stanza for {holder} under the Expat licence")
    else:
        body = "\n".join("" if line == " ." else line[1:] for line in stanza.group(2).splitlines())
        if body not in license_text:
            wrong.append(f"{name}: the licence text is not LICENSE's")
    return wrong


RELEASE_HEADING = re.compile(r"^(\d+\.\d+\.\d+) \((\d{4}-\d\d-\d\d)\)\n", re.MULTILINE)


def debian_changelog(changelog, maintainer, upstream, revision, unreleased_signed):
    """CHANGELOG's entries ("VERSION (YYYY-MM-DD)", then the changes) as a
    Debian changelog: each under Debian's heading, signed at the start of
    its day; the newest by the maintainer and with the package's revision,
    the others by the project and with revision 1. The changes under an
    "Unreleased" line are the newest entry, UNRELEASED, its version the
    newest release's with "+unreleased", signed `unreleased_signed`."""
    parts = RELEASE_HEADING.split(changelog.replace("\r\n", "\n"))
    entries = []
    if parts[0].startswith("Unreleased\n"):
        changes = parts[0][len("Unreleased\n"):].strip("\n") or f"  * No change of note since {parts[1]}."
        entries.append(f"tempcheck ({parts[1]}+unreleased-{revision}) UNRELEASED; urgency=medium\n\n"
                       f"{changes}\n\n -- {maintainer}  {unreleased_signed}\n")
    for at in range(1, len(parts), 3):
        version, day, changes = parts[at], datetime.date.fromisoformat(parts[at + 1]), parts[at + 2].strip("\n")
        signed = email.utils.format_datetime(datetime.datetime(day.year, day.month, day.day,
                                                               tzinfo=datetime.timezone.utc))
        newest = not entries
        entries.append(f"tempcheck ({version}-{revision if newest else 1}) unstable; urgency=medium\n\n"
                       f"{changes}\n\n -- {maintainer if newest else upstream}  {signed}\n")
    return "\n".join(entries)


def signed_first(data):
    """When the newest entry of a Debian changelog, gzip-compressed, is
    signed, as its trailer line gives it; None where that is no date."""
    try:
        text = gzip.decompress(data).decode("utf-8")
        when = re.search(r"^ -- .*?  (.+)$", text, re.MULTILINE).group(1)
        email.utils.parsedate_to_datetime(when)
        return when
    except (OSError, UnicodeDecodeError, AttributeError, TypeError, ValueError):
        return None


def unpack_deb(path, root, opts, epoch):
    fields = deb_fields(path)
    wrong = []
    expected = {"Package": "tempcheck", "Section": "utils", "Architecture": opts.deb_arch}
    for key, value in expected.items():
        if fields.get(key) != value:
            wrong.append(f"{key}: {fields.get(key)!r}, expected {value!r}")
    deb_version = fields.get("Version", "")
    if not deb_version.startswith(opts.version + "-"):
        wrong.append(f"Version {deb_version!r} is not {opts.version} with a revision")
    if os.path.basename(path) != f"tempcheck_{deb_version}_{opts.deb_arch}.deb":
        wrong.append(f"named {os.path.basename(path)}, not as Debian names packages")
    if fields.get("Maintainer") != opts.maintainer:
        wrong.append(f"Maintainer {fields.get('Maintainer')!r}, expected {opts.maintainer!r} as it was given")
    description = fields.get("Description", "").split("\n")
    if len(description) < 2 or not description[0]:
        wrong.append(f"Description {description!r} lacks a short or a long description")
    if not re.search(r"\blibc6\b", fields.get("Depends", "")):
        wrong.append(f"Depends {fields.get('Depends')!r}, without libc6")
    with open(opts.page, "rb") as f:
        page = f.read()
    license_text = source_file(opts, "LICENSE").decode("ascii")
    files = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(files)) as archive:
        try:
            signed = signed_first(archive.extractfile("./usr/share/doc/tempcheck/changelog.Debian.gz").read())
        except KeyError:
            signed = None
    source_changelog = source_file(opts, "CHANGELOG").decode("utf-8")
    # Unreleased sources: signed later than the newest release's day.
    newest = RELEASE_HEADING.search(source_changelog)
    if opts.version.endswith("+unreleased") and (not signed or not newest or email.utils.parsedate_to_datetime(
            signed).date() <= datetime.date.fromisoformat(newest.group(2))):
        wrong.append(f"changelog.Debian's unreleased entry is signed {signed!r}, not after the newest release's day")
    changelog = debian_changelog(source_changelog, opts.maintainer, opts.upstream, deb_version.rpartition("-")[2],
                                 signed).encode("utf-8")
    members = {"usr/bin/tempcheck": None,
               "usr/share/man/man1/tempcheck.1.gz": lambda data, name: gzip_problems(data, page, name),
               "usr/share/doc/tempcheck/copyright": lambda data, name: copyright_problems(data, name, license_text),
               "usr/share/doc/tempcheck/changelog.Debian.gz": lambda data, name: gzip_problems(data, changelog, name)}
    with tarfile.open(fileobj=io.BytesIO(files)) as archive:
        wrong += tar_problems(archive, members, epoch, os.path.basename(path))
    if wrong:
        return None, wrong
    subprocess.run(["dpkg-deb", "-x", path, root], check=True)
    return os.path.join(root, "usr/bin/tempcheck"), wrong


def package(program, opts):
    """Makes one package with cpack in a scratch directory and checks what it
    holds: its name, its files and their contents (licence, manual page
    compressed as by gzip -9n, Debian's copyright and changelog, CR LF text
    for Windows), every member packed with the release's time, the checksum
    file, the packed program's headers, and that it runs the built
    program's code. Then the packed program runs the case table."""
    *emulator, built_path = program
    epoch = int(subprocess.run([opts.cmake, "-P", os.path.join(opts.source, "cmake", "source-date-epoch.cmake")],
                               capture_output=True, text=True, check=True).stdout)
    with tempfile.TemporaryDirectory() as scratch:
        path, wrong = cpack(opts, opts.generator, scratch)
        built = binaries.read(built_path)  # as cpack has brought it up to date
        exe = None
        if path:
            root = os.path.join(scratch, "unpacked")
            if opts.generator == "ZIP":
                exe, wrong = unpack_zip(path, root, opts)
            else:
                exe, wrong = {"TGZ": unpack_tgz, "DEB": unpack_deb}[opts.generator](path, root, opts, epoch)
            wrong += checksum_problems(path)
        if exe and os.path.exists(exe):
            packed = binaries.read(exe)
            wrong += binary_problems(packed, opts, "the packed program")
            # Stripped, it shows no symbols; what it runs must be the built
            # program's, stack protector and all.
            if isinstance(packed, binaries.Elf) and packed.loaded() != built.loaded():
                wrong.append("the packed program's loaded sections differ from the built program's")
            # strip writes the release's time into a PE header; unstripped,
            # the exe keeps the time the linker gave it.
            if isinstance(packed, binaries.Pe) and packed.timestamp != (epoch if opts.strip else built.timestamp):
                wrong.append(f"tempcheck.exe's header has time {packed.timestamp}, "
                             f"not {epoch if opts.strip else built.timestamp}")
        name = os.path.basename(path) if path else opts.generator
        for line in wrong:
            print(f"FAIL {name}: {line}")
        table = read_cases(opts.cases)
        failed = check_all(emulator + [exe], table) if exe and os.path.exists(exe) else len(table)
        print(f"{name}: {len(table) - failed} of {len(table)} cases passed by the packed program")
    return not wrong and failed == 0


# Tags that concern only an upload to Debian's own archive, where a first
# upload closes the bug that announced the package (its ITP).
LINTIAN_SUPPRESSED = ["initial-upload-closes-no-bugs"]


def lintian(opts):
    """lintian accepts the .deb, which cpack makes afresh in a scratch
    directory: no error and no warning, overrides ignored, with only the
    tags in LINTIAN_SUPPRESSED let through."""
    with tempfile.TemporaryDirectory() as scratch:
        deb, wrong = cpack(opts, "DEB", scratch)
        if deb:
            result = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-override", "--display-info",
                                     "--pedantic", "--suppress-tags", ",".join(LINTIAN_SUPPRESSED), deb],
                                    capture_output=True, text=True, timeout=TIMEOUT * 5)
            print(result.stdout + result.stderr, end="")
            if result.returncode != 0:
                wrong.append(f"lintian {os.path.basename(deb)}: status {result.returncode}")
    return report(wrong, "lintian: the package is accepted")


def main():
    parser, modes = harness.script(__doc__)
    pkg = with_build_facts(harness.mode(modes, package, runs=True))
    pkg.add_argument("generator", choices=["ZIP", "TGZ", "DEB"])
    for name in ("cpack", "cmake", "config", "source", "page", "cases", "version", "system-name"):
        pkg.add_argument(f"--{name}", required=True)
    pkg.add_argument("--deb-arch", help="the .deb's architecture, as Debian names it")
    pkg.add_argument("--upstream", help="who signs the .deb's changelog for the releases before its own")
    pkg.add_argument("--maintainer", help="the .deb's maintainer, as configure was given it")
    pkg.add_argument("--strip", action="store_true", help="cpack strips the program (CMAKE_STRIP is set)")
    lin = harness.mode(modes, lintian)
    for name in ("cpack", "config"):
        lin.add_argument(f"--{name}", required=True)
    lin.add_argument("--configuration", default="Release")
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
