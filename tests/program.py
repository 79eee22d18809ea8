#!/usr/bin/env python3
"""What the built program is made of, read by binutils: its hardening and headers, or a Windows exe's version."""

import argparse
import json
import os
import re
import subprocess
import sys

from harness import report, skip

# Each flag's mark in the disassembly of the probe (a function with an array) or the program's object: a call by
# its callee's relocation (i386's PIC calls a local copy). glibc < 2.40 checks fprintf only when GCC compiles it.
MARKS = {
    "-fstack-protector-strong": (
        "probe",
        r"__stack_chk_fail(_local)?",
        "a stack canary (__stack_chk_fail)",
    ),
    "-fcf-protection": ("object", r"endbr(64|32)", "endbr64 where an indirect branch may land"),
    "-mbranch-protection=standard": ("object", r"paciasp", "a signed return address (paciasp)"),
    "-D_FORTIFY_SOURCE=2": ("object", r"__fprintf_chk", "a call of the checked __fprintf_chk"),
    "-D_FORTIFY_SOURCE=3": ("object", r"__fprintf_chk", "a call of the checked __fprintf_chk"),
}
# The control-flow marking (readelf -n) that a kernel enforces, which the linker gives only a program all marked.
MARKINGS = {
    "-fcf-protection": "x86 feature: IBT, SHSTK",
    "-mbranch-protection=standard": "AArch64 feature: BTI, PAC",
}
START_FILES = {"static-pie": "rcrt1.o", "static": "crt1.o"}  # else Scrt1.o
C_LIBRARY = re.compile(
    r"(lib(c|m)\.so|ld-linux[-\w.]*\.so|ld\.so)(\.\d+)*"
)  # its loader too, whatever its name
GLIBC_ABI = {
    "GLIBC_ABI_DT_RELR": "2.36"
}  # glibc's symbol versions not named after the release that brought them
SYSTEM_DLL = re.compile(r"(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll", re.IGNORECASE)
BUILD_FACTS = argparse.ArgumentParser(
    add_help=False
)  # what the build promises, for hardening and packages.py
for name in ("link", "cxx", "object", "probe", "compile-commands"):
    BUILD_FACTS.add_argument(f"--{name}", required=True)
for name in ("compiler", "objdump", "readelf", "package", "glibc", "configuration"):
    BUILD_FACTS.add_argument(f"--{name}", default="Release" if name == "configuration" else "")
BUILD_FACTS.add_argument(
    "--flags", type=str.split, default=[], help="the hardening flags, in one argument"
)
BUILD_FACTS.add_argument(
    "--relr", type=int, default=0, help="1: packed relative relocations are promised"
)


def tool(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def pe_problems(path, opts):
    text = tool(opts.objdump, "-p", path)
    wrong = []
    if not re.search(r"^Subsystem\s+\S+\s+\(Windows CUI\)", text, re.M):
        wrong.append("is not a console program")
    characteristics = text.partition("\nDllCharacteristics")[2].split("\n\n")[0].split()
    for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
        if flag not in characteristics:
            wrong.append(f"lacks {flag}")
    dlls = re.findall(r"DLL Name: (\S+)", text)
    print(f"the program imports {', '.join(dlls)}")
    if not dlls:
        wrong.append("has no import table")
    for dll in dlls:
        if not SYSTEM_DLL.fullmatch(dll):
            wrong.append(f"imports {dll}, which is not a system DLL")
    return wrong


def table(text, heading):
    """The rows of the table under `heading` in readelf's output, each split into its fields."""
    rows = []
    for line in text.partition(f"\n{heading}\n")[2].split("\n")[1:]:
        if not line.startswith("  "):
            break
        if "[Requesting program interpreter" not in line:  # a note on the row above
            rows.append(line.split("]", 1)[-1].split())  # a section's number in [] left out
    return rows


def release_of(version):
    return tuple(int(part) for part in version.split("."))


def problems(path, opts, label):
    """What is wrong with the program at `path`: its machine against the object file's, and its
    headers against what the build promises."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic != b"\x7fELF" and magic[:2] != b"MZ":
        skip("only ELF and PE programs are inspected, and this is neither")
    elf = magic == b"\x7fELF"
    reader, option, pattern = (opts.readelf or "readelf", "-h", r"^  (Class|Data|Machine):\s+(.*)$")
    if not elf:
        reader, option, pattern = (opts.objdump, "-f", r"^architecture: [^,]*")
    made = re.findall(pattern, tool(reader, option, path), re.M)
    wanted = re.findall(pattern, tool(reader, option, opts.object), re.M)
    wrong = [] if made == wanted else [f"is for {made}, but the toolchain compiles for {wanted}"]
    if not elf:
        return [f"{label} {line}" for line in wrong + pe_problems(path, opts)]
    text = tool(reader, "-W", "-h", "-l", "-S", "-d", "-V", "-n", path)
    segments = table(text, "Program Headers:")
    kinds = [segment[0] for segment in segments]
    sections = table(text, "Section Headers:")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", text)
    pie = re.search(r"^  Type:\s+DYN", text, re.M) is not None
    linked = "INTERP" in kinds or bool(needed)
    if opts.link in ("dynamic", "static-runtime"):
        if not (pie and "INTERP" in kinds):
            wrong.append("is not a position-independent dynamically linked program")
    elif linked:
        wrong.append(f"is not statically linked: it needs {needed}")
    elif pie != (opts.link == "static-pie"):
        wrong.append(
            f"is {'a' if pie else 'not a'} position-independent program, unlike a {opts.link} one"
        )
    if opts.link == "static-runtime":
        for library in needed:
            if not C_LIBRARY.fullmatch(library):
                wrong.append(f"needs {library}, which is not the C library")
    if "GNU_RELRO" not in kinds:
        wrong.append("has no read-only segment for relocated data (RELRO)")
    # A static program that is not position-independent has nothing to bind.
    if opts.link != "static" and not re.search(
        r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", text
    ):
        wrong.append("leaves symbols to be bound lazily (no BIND_NOW), so RELRO is partial")
    if opts.relr and "(RELR)" not in text:
        wrong.append("has no packed relative relocations (DT_RELR)")
    stacks = [" ".join(segment[6:-1]) for segment in segments if segment[0] == "GNU_STACK"]
    if not stacks or "E" in "".join(stacks):
        wrong.append("may have an executable stack")
    if any(section[0] == ".comment" for section in sections):
        wrong.append("has a .comment section")
    # No data on a page of an executable segment: a page of code holds code alone.
    for segment in segments:
        if segment[0] != "LOAD" or "E" not in segment[6:-1]:
            continue
        page = max(int(segment[-1], 16), 1)
        low = int(segment[2], 16) // page * page
        high = -(-(int(segment[2], 16) + int(segment[5], 16)) // page) * page
        data = []
        for name, _, address, _, size, _, *flags in sections:
            start, length = int(address, 16), int(size, 16)
            allocated = flags and "A" in flags[0] and "X" not in flags[0]
            if allocated and length and start < high and start + length > low:
                data.append(name)
        if data:
            wrong.append(f"maps data as code: {', '.join(data)} on a page of an executable segment")
    versions = set(re.findall(r"Name: GLIBC_(\S+)", text))
    needs = sorted({GLIBC_ABI.get(f"GLIBC_{version}", version) for version in versions})
    if needs and opts.package == "tar.gz" and not opts.glibc:
        wrong.append(
            "links against the system's C library and promises no oldest glibc: set TEMPCHECK_GLIBC"
        )
    known = [release for release in needs if re.fullmatch(r"\d+(\.\d+)+", release)]
    if known:
        print(f"{label} needs glibc {max(known, key=release_of)} or later")
    for release in needs:
        if release not in known:
            wrong.append(
                f"needs glibc's {release}, which no release is known here to bring: add it to GLIBC_ABI"
            )
        elif opts.glibc and release_of(release) > release_of(opts.glibc):
            wrong.append(f"needs glibc {release}, newer than the glibc {opts.glibc} it promises")
    # Marked where the C library's start file is, which the same compiler finds, so that a kernel
    # can enforce it.
    start_file = tool(opts.cxx, f"-print-file-name={START_FILES.get(opts.link, 'Scrt1.o')}").strip()
    for flag in opts.flags:
        if flag in MARKINGS and os.path.isabs(start_file):
            marking = MARKINGS[flag]
            if marking in tool(reader, "-n", start_file) and marking not in text:
                wrong.append(f'lacks the marking "{marking}", which its C library carries')
    return [f"{label} {line}" for line in wrong]


def hardening(opts):
    """The hardening flags on the compile line and in the code, and with --program the program's headers."""
    with open(opts.object, "rb") as f:
        magic = f.read(4)
    if magic != b"\x7fELF" and magic[:2] not in (b"MZ", b"d\x86"):  # ELF, PE, or COFF objects
        skip("only ELF and PE programs are inspected, and this compiler makes neither")
    if opts.flags and not opts.objdump:
        skip("no objdump was found to look at the compiled code")
    if not os.path.exists(opts.compile_commands):
        skip(
            f"the generator wrote no {os.path.basename(opts.compile_commands)}, which shows the compile line"
        )
    with open(opts.compile_commands, encoding="utf-8") as f:
        lines = [
            entry["command"] for entry in json.load(f) if entry["file"].endswith("2024-7-14-3.cpp")
        ]
    if len(lines) > 1:  # a multi-config generator names the configuration in the object's path
        lines = [line for line in lines if f"/{opts.configuration}/" in line]
    line = lines[0].split() if len(lines) == 1 else None
    wrong = [] if line else [f"{opts.compile_commands} has no one line that compiled the program"]
    wrong += [
        f"{flag} is not on the compile line" for flag in opts.flags if line and flag not in line
    ]
    for flag in opts.flags:
        if flag in MARKS and (opts.compiler == "GNU" or not flag.startswith("-D_FORTIFY_SOURCE")):
            which, mark, what = MARKS[flag]
            if not re.search(rf"\b{mark}\b", tool(opts.objdump, "-dr", getattr(opts, which))):
                wrong.append(f"{flag} was given, but the code it compiled lacks {what}")
    wrong += problems(opts.program, opts, os.path.basename(opts.program)) if opts.program else []
    promised = (
        [opts.link] + ["DT_RELR"] * opts.relr + [f"glibc {opts.glibc} or later"] * bool(opts.glibc)
    )
    return report(
        wrong, f"{', '.join(promised)}, hardened with {' '.join(opts.flags) or 'the linker alone'}"
    )


def version(opts):
    """The version resource's numbers (a fourth of 1, and VS_FF_PRERELEASE, after a release) and strings."""
    if not opts.windres or "windres" not in os.path.basename(opts.windres):
        skip("reading the version resource needs GNU windres")
    text = tool(opts.windres, "-i", opts.exe, "-O", "rc")
    released, _, after = opts.version.partition("+")
    numbers = ", ".join(released.split(".") + ["1" if after else "0"])
    expected = {
        "FILEVERSION": numbers,
        "PRODUCTVERSION": numbers,
        "FileVersion": opts.version,
        "ProductVersion": opts.version,
        "ProductName": "tempcheck",
        "OriginalFilename": "tempcheck.exe",
        "FileDescription": opts.description,
        "CompanyName": opts.holder,
        "LegalCopyright": opts.copyright,
    }
    found = dict(
        re.findall(r"^ (\w+VERSION) (.*)$", text, re.M) + re.findall(r'VALUE "(\w+)", "(.*)"', text)
    )
    wrong = [
        f"{key} is {found.get(key)!r}, expected {value!r}"
        for key, value in expected.items()
        if found.get(key) != value
    ]
    flags = re.search(r"^ FILEFLAGS (\S+)$", text, re.M)  # windres leaves out flags of 0
    if bool(flags and int(flags.group(1), 16) & 0x2) != bool(after):
        wrong.append(
            f"FILEFLAGS {flags and flags.group(1)}: VS_FF_PRERELEASE must be set exactly after a release"
        )
    return report(wrong, f"version resource: {opts.version}, {opts.description!r}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    modes = parser.add_subparsers(dest="mode", required=True)
    hard = modes.add_parser("hardening", parents=[BUILD_FACTS], help=hardening.__doc__)
    hard.add_argument("--program", help="the built program, whose headers to check")
    ver = modes.add_parser("version", help=version.__doc__)
    ver.add_argument("exe")
    for name in ("windres", "version", "description", "copyright", "holder"):
        ver.add_argument(f"--{name}", required=True)
    opts = parser.parse_args()
    sys.exit(0 if {"hardening": hardening, "version": version}[opts.mode](opts) else 1)
