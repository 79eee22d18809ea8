#!/usr/bin/env python3
"""What is shipped, checked: the built program's hardening and imports, the
exe's version resource, the manual page, and each package as cpack makes it.
Each mode is the test of the same name (package GENERATOR is the test
package.KIND). PROGRAM is the command that starts the built tempcheck,
behind its emulator where one is used; the packed program is run the same
way.
"""

import datetime
import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import zipfile

import binaries
import harness
from harness import TIMEOUT, check_all, read_cases, report, skip


# The hardening every shipped program has, as the headers show it.
def elf_problems(elf, opts, label):
    wrong = []
    expected_machine = binaries.ELF_MACHINES.get(opts.processor)
    if expected_machine and elf.machine != expected_machine:
        wrong.append(f"{label} is for ELF machine {elf.machine}, not {opts.processor}")
    interp, needed = elf.segment(binaries.PT_INTERP), elf.needed
    if opts.link == "dynamic":
        if elf.type != binaries.ET_DYN or not interp:
            wrong.append(f"{label} is not a position-independent dynamically linked program")
    elif interp or needed:
        wrong.append(f"{label} is not statically linked: it needs {needed}")
    elif (elf.type == binaries.ET_DYN) != (opts.link == "static-pie"):
        wrong.append(f"{label} has ELF type {elf.type}, which a {opts.link} program does not")
    if not elf.segment(binaries.PT_GNU_RELRO):
        wrong.append(f"{label} has no read-only segment for relocated data (RELRO)")
    # A program that is static but not position-independent has no
    # relocations to resolve at start-up, so nothing to bind then.
    if opts.link != "static" and not elf.bind_now():
        wrong.append(f"{label} leaves symbols to be bound lazily (no BIND_NOW), so RELRO is partial")
    stack = elf.segment(binaries.PT_GNU_STACK)
    if not stack or stack[1] & binaries.PF_X:
        wrong.append(f"{label} may have an executable stack")
    if ".comment" in elf.sections:
        wrong.append(f"{label} has a .comment section")
    return wrong


def pe_problems(pe, opts, label):
    wrong = []
    expected_machine = binaries.PE_MACHINES.get(opts.processor)
    if expected_machine and pe.machine != expected_machine:
        wrong.append(f"{label} is for PE machine {pe.machine:#x}, not {opts.processor}")
    if pe.subsystem != 3:
        wrong.append(f"{label} has subsystem {pe.subsystem}, not the console (3)")
    flags = ["HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"] + (["GUARD_CF"] if opts.compiler == "MSVC" else [])
    wrong += [f"{label} lacks {flag}" for flag in flags if not pe.has(flag)]
    return wrong


def binary_problems(program, opts, label):
    """What is wrong with a program's headers, as binaries.read gave them."""
    if isinstance(program, binaries.Elf):
        return elf_problems(program, opts, label)
    if isinstance(program, binaries.Pe):
        return pe_problems(program, opts, label)
    print(f"{label} is neither ELF nor PE: its headers are not inspected")
    return []


def hardening(opts):
    """The built program: its link, its headers, and a stack protector in its
    own code, which only the unstripped program shows."""
    program = binaries.read(opts.exe)
    if program is None:
        skip("only ELF and PE programs are inspected, and this is neither")
    wrong = binary_problems(program, opts, os.path.basename(opts.exe))
    if isinstance(program, binaries.Elf):
        if not opts.objdump:
            skip("no objdump was found to look for the stack protector in main")
        listing = subprocess.run([opts.objdump, "-d", opts.exe], capture_output=True, text=True,
                                 check=True).stdout
        main = re.search(r"^[0-9a-f]+ <main>:\n(.*?)(?:\n\n|\Z)", listing, re.MULTILINE | re.DOTALL)
        if not main:
            wrong.append("no function main in the disassembly")
        elif "__stack_chk_fail" not in main.group(1):
            wrong.append("main does not check a stack canary (no call of __stack_chk_fail)")
    return report(wrong, f"{os.path.basename(opts.exe)}: {opts.link}, hardened as expected")


SYSTEM_DLL = re.compile(r"(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll", re.IGNORECASE)


def imports(opts):
    """The .exe needs only DLLs that every Windows has, so that copying the
    one file is enough. Its machine and console subsystem are the test
    hardening's."""
    pe = binaries.read(opts.exe)
    if not isinstance(pe, binaries.Pe):
        return report(["not a PE file"], "")
    wrong = [] if pe.imports else ["no import table found"]
    wrong += [f"imports {dll}, which is not a system DLL" for dll in pe.imports if not SYSTEM_DLL.fullmatch(dll)]
    print(f"imports: {', '.join(pe.imports)}")
    return report(wrong, "only system DLLs")


def version(opts):
    """The version resource: the numbers in its fixed part, and the strings
    that Windows shows in the file's properties."""
    with open(opts.exe, "rb") as f:
        data = f.read()
    wrong = []
    numbers = [int(n) for n in opts.version.split(".")] + [0, 0, 0]
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = data.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    if fixed < 0:
        wrong.append("no version resource")
    else:
        file_ms, file_ls, product_ms, product_ls = (int.from_bytes(data[fixed + o:fixed + o + 4], "little")
                                                    for o in (8, 12, 16, 20))
        if (file_ms, file_ls, product_ms, product_ls) != (ms, ls, ms, ls):
            wrong.append(f"fixed file and product versions {file_ms:x}.{file_ls:x} {product_ms:x}.{product_ls:x}, "
                         f"expected {ms:x}.{ls:x}")
    with open(opts.license, encoding="ascii") as f:
        line, _, holder = copyright_line(f.read())
    strings = {"FileVersion": opts.version, "ProductVersion": opts.version, "ProductName": "tempcheck",
               "OriginalFilename": "tempcheck.exe", "FileDescription": opts.description,
               "CompanyName": holder, "LegalCopyright": line}
    for key, value in strings.items():
        at = data.find((key + "\0").encode("utf-16-le"))
        found = None
        if at >= 0:
            at += 2 * (len(key) + 1)
            while data[at:at + 2] == b"\0\0":  # the padding to the value
                at += 2
            end = at
            while data[end:end + 2] != b"\0\0":
                end += 2
            found = data[at:end].decode("utf-16-le")
        if found != value:
            wrong.append(f"{key} is {found!r}, expected {value!r}")
    return report(wrong, f"version resource: {opts.version}, {opts.description!r}")


# man-pages(7): the sections of a page, in the order they come in.
SECTION_ORDER = ["NAME", "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "RETURN VALUE",
                 "ERRORS", "ENVIRONMENT", "FILES", "ATTRIBUTES", "VERSIONS", "STANDARDS", "HISTORY", "NOTES",
                 "CAVEATS", "BUGS", "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
REQUIRED = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"]


def manpage(opts):
    """The manual page: silent under man, groff and mandoc's checks, a whatis
    line that fits a terminal, no word broken by hyphenation, the release's
    version, and its sections in the order man-pages(7) gives."""
    missing = [tool for tool in ("man", "groff", "mandoc", "lexgrog") if not shutil.which(tool)]
    if missing:
        skip(f"{', '.join(missing)} not installed")
    wrong = []

    def quiet(command, **env):
        result = subprocess.run(command, capture_output=True, env=dict(os.environ, **env), timeout=TIMEOUT)
        said = result.stderr if command[0] == "man" else result.stdout + result.stderr
        if result.returncode != 0 or said:
            wrong.append(f"{' '.join(command)} {env or ''}: status {result.returncode}, "
                         f"{said.decode(errors='replace')!r}")
        return result.stdout.decode("utf-8", errors="replace")

    quiet(["mandoc", "-Tlint", opts.page])
    quiet(["groff", "-t", "-man", "-ww", "-z", opts.page])
    for locale in ("C", "C.UTF-8"):
        for width in ("80", "132"):
            shown = quiet(["man", "--warnings", "-l", opts.page], LC_ALL=locale, MANWIDTH=width)
            if "\u2010" in shown:
                wrong.append(f"LC_ALL={locale} MANWIDTH={width}: a word is hyphenated (U+2010)")
    whatis = subprocess.run(["lexgrog", opts.page], capture_output=True, text=True).stdout
    entry = re.search(r'"(.*)"', whatis)
    # whatis and apropos print the name padded to 20 columns, then " (1) - ".
    if not entry or len(entry.group(1).replace(" - ", " (1)" + " " * 7 + " - ", 1)) > 80:
        wrong.append(f"the whatis entry {whatis.strip()!r} does not fit 80 columns")
    with open(opts.page, encoding="utf-8") as f:
        source = f.read()
    th = re.search(r"^\.TH \S+ 1 (\S+) \"tempcheck ([^\"]+)\"", source, re.MULTILINE)
    if not th or th.group(2) != opts.version:
        wrong.append(f".TH does not name version {opts.version}")
    sections = [s.strip('"') for s in re.findall(r"^\.SH (.+)$", source, re.MULTILINE)]
    unknown = [s for s in sections if s not in SECTION_ORDER]
    order = [SECTION_ORDER.index(s) for s in sections if s in SECTION_ORDER]
    if unknown:
        wrong.append(f"sections unknown to man-pages(7): {unknown}")
    if order != sorted(order):
        wrong.append(f"sections out of man-pages(7)'s order: {sections}")
    wrong += [f"no section {s}" for s in REQUIRED if s not in sections]
    return report(wrong, f"{os.path.basename(opts.page)}: clean, {len(sections)} sections in order")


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


def copyright_line(license_text):
    """LICENSE's copyright line, the years and holder in it, and the holder."""
    match = re.search(r"^(Copyright \(c\) (([\d, -]+) (.+)))$", license_text, re.MULTILINE)
    return match.group(1), match.group(2), match.group(4)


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


def unpack_zip(path, root, opts):
    stem = f"tempcheck-{opts.version}-win64"
    crlf = {name: source_file(opts, source).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            for name, source in (("LICENSE.txt", "LICENSE"), ("MANUAL.txt", "packaging/MANUAL.txt"))}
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


def debian_changelog(changelog, maintainer, revision):
    """CHANGELOG's entries ("VERSION (YYYY-MM-DD)", then the changes) as a
    Debian changelog: each under Debian's heading, signed by the maintainer
    at the start of its day; the newest has the package's revision, the
    others 1."""
    parts = re.split(r"^(\d+\.\d+\.\d+) \((\d{4}-\d\d-\d\d)\)\n", changelog, flags=re.MULTILINE)
    entries = []
    for at in range(1, len(parts), 3):
        version, day, changes = parts[at], datetime.date.fromisoformat(parts[at + 1]), parts[at + 2].strip("\n")
        signed = email.utils.format_datetime(datetime.datetime(day.year, day.month, day.day,
                                                               tzinfo=datetime.timezone.utc))
        entries.append(f"tempcheck ({version}-{revision if at == 1 else 1}) unstable; urgency=medium\n\n"
                       f"{changes}\n\n -- {maintainer}  {signed}\n")
    return "\n".join(entries)


def unpack_deb(path, root, opts, epoch):
    if not shutil.which("dpkg-deb"):
        skip("dpkg-deb is not installed")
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
    if not re.fullmatch(r"[^<>@]+ <[^<>@ ]+@[^<>@ ]+>", fields.get("Maintainer", "")):
        wrong.append(f"Maintainer {fields.get('Maintainer')!r} is not Name <address>")
    description = fields.get("Description", "").split("\n")
    if len(description) < 2 or not description[0]:
        wrong.append(f"Description {description!r} lacks a short or a long description")
    if opts.link == "dynamic" and not re.search(r"\blibc6\b", fields.get("Depends", "")):
        wrong.append(f"a dynamic program has Depends {fields.get('Depends')!r}, without libc6")
    if opts.link != "dynamic" and "Depends" in fields:
        wrong.append(f"a static program depends on {fields['Depends']!r}")
    with open(opts.page, "rb") as f:
        page = f.read()
    license_text = source_file(opts, "LICENSE").decode("ascii")
    changelog = debian_changelog(source_file(opts, "CHANGELOG").decode("utf-8"), fields.get("Maintainer"),
                                 deb_version.rpartition("-")[2]).encode("utf-8")
    members = {"usr/bin/tempcheck": None,
               "usr/share/man/man1/tempcheck.1.gz": lambda data, name: gzip_problems(data, page, name),
               "usr/share/doc/tempcheck/copyright": lambda data, name: copyright_problems(data, name, license_text),
               "usr/share/doc/tempcheck/changelog.Debian.gz": lambda data, name: gzip_problems(data, changelog, name)}
    files = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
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
    *emulator, built = program
    built = binaries.read(built)
    epoch = int(subprocess.run([opts.cmake, "-P", os.path.join(opts.source, "cmake", "source-date-epoch.cmake")],
                               capture_output=True, text=True, check=True).stdout)
    with tempfile.TemporaryDirectory() as scratch:
        path, wrong = cpack(opts, opts.generator, scratch)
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
    if not shutil.which("lintian"):
        skip("lintian is not installed")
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

    def with_build_facts(sub):
        """`sub`, taking what the release checks need to know of the build."""
        sub.add_argument("--link", choices=["static-pie", "static", "dynamic"], required=True)
        sub.add_argument("--processor", default="", help="CMAKE_SYSTEM_PROCESSOR of the build")
        sub.add_argument("--compiler", default="", help="CMAKE_CXX_COMPILER_ID of the build")
        return sub

    hard = with_build_facts(harness.mode(modes, hardening))
    hard.add_argument("exe")
    hard.add_argument("--objdump")
    harness.mode(modes, imports).add_argument("exe")
    ver = harness.mode(modes, version)
    for name in ("exe", "version", "description", "license"):
        ver.add_argument(name)
    man = harness.mode(modes, manpage)
    man.add_argument("page")
    man.add_argument("--version", required=True)
    pkg = with_build_facts(harness.mode(modes, package, runs=True))
    pkg.add_argument("generator", choices=["ZIP", "TGZ", "DEB"])
    for name in ("cpack", "cmake", "config", "source", "page", "cases", "version", "system-name"):
        pkg.add_argument(f"--{name}", required=True)
    pkg.add_argument("--deb-arch")
    pkg.add_argument("--configuration", default="Release")
    pkg.add_argument("--strip", action="store_true", help="cpack strips the program (CMAKE_STRIP is set)")
    lin = harness.mode(modes, lintian)
    for name in ("cpack", "config"):
        lin.add_argument(f"--{name}", required=True)
    lin.add_argument("--configuration", default="Release")
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
