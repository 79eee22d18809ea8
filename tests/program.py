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


def pe_problems(path, opts, label):
    text = tool(opts.objdump, "-p", path)
    wrong = (
        []
        if re.search(r"^Subsystem\s+\S+\s+\(Windows CUI\)", text, re.M)
        else ["is not a console program"]
    )
    characteristics = re.search(r"^DllCharacteristics\s+\S+\n((?:\t+\S+\n)*)", text, re.M)
    wrong += [
        f"lacks {flag}"
        for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT")
        if not characteristics or flag not in characteristics.group(1).split()
    ]
    dlls = re.findall(r"DLL Name: (\S+)", text)
    print(f"{label} imports {', '.join(dlls)}")
    wrong += [] if dlls else ["has no import table"]
    return wrong + [
        f"imports {dll}, which is not a system DLL" for dll in dlls if not SYSTEM_DLL.fullmatch(dll)
    ]


def problems(path, opts, label):
    """What is wrong with the headers of the program at `path`, and what it is for against the object file's."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic != b"\x7fELF" and magic[:2] != b"MZ":
        skip("only ELF and PE programs are inspected, and this is neither")
    elf = magic == b"\x7fELF"
    opts.readelf = opts.readelf or "readelf"
    reader, option, pattern = (
        (opts.readelf, "-h", r"^  (Class|Data|Machine):\s+(.*)$")
        if elf
        else (opts.objdump, "-f", r"^architecture: [^,]*")
    )
    made, wanted = (
        re.findall(pattern, tool(reader, option, file), re.M) for file in (path, opts.object)
    )
    wrong = [] if made == wanted else [f"is for {made}, but the toolchain compiles for {wanted}"]
    if not elf:
        return [f"{label} {line}" for line in wrong + pe_problems(path, opts, label)]
    text = tool(opts.readelf, "-W", "-h", "-l", "-S", "-d", "-V", "-n", path)
    segments = re.findall(
        r"^  (\w+)\s+0x\w+ 0x(\w+) 0x\w+ 0x\w+ 0x(\w+) (.{3}) 0x(\w+)$", text, re.M
    )
    sections = re.findall(
        r"^\s+\[\s*\d+\] (\S+)\s+\S+\s+(\w+) \w+ (\w+) \w+ +([A-Za-z]*) ", text, re.M
    )
    kinds = [kind for kind, *_ in segments]
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", text)
    pie, interp = re.search(r"^  Type:\s+DYN", text, re.M) is not None, "INTERP" in kinds
    dynamic, linked = opts.link in ("dynamic", "static-runtime"), interp or bool(needed)
    # A static program that is not position-independent has nothing to bind.
    lazy = opts.link != "static" and not re.search(
        r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", text
    )
    stack = [flags for kind, _, _, flags, _ in segments if kind == "GNU_STACK"]
    needs = sorted(
        {GLIBC_ABI.get(v, v[len("GLIBC_") :]) for v in re.findall(r"Name: (GLIBC_\S+)", text)}
    )
    wrong += [
        problem
        for failed, problem in [
            (
                dynamic and not (pie and interp),
                "is not a position-independent dynamically linked program",
            ),
            (not dynamic and linked, f"is not statically linked: it needs {needed}"),
            (
                not dynamic and not linked and pie != (opts.link == "static-pie"),
                f"is {'a' if pie else 'not a'} position-independent program, unlike a {opts.link} one",
            ),
            ("GNU_RELRO" not in kinds, "has no read-only segment for relocated data (RELRO)"),
            (lazy, "leaves symbols to be bound lazily (no BIND_NOW), so RELRO is partial"),
            (opts.relr and "(RELR)" not in text, "has no packed relative relocations (DT_RELR)"),
            (not stack or any("E" in flags for flags in stack), "may have an executable stack"),
            (any(name == ".comment" for name, *_ in sections), "has a .comment section"),
            (
                needs and opts.package == "tar.gz" and not opts.glibc,
                "links against the system's C library and promises no oldest glibc: set TEMPCHECK_GLIBC",
            ),
        ]
        if failed
    ]
    if opts.link == "static-runtime":
        wrong += [
            f"needs {lib}, which is not the C library"
            for lib in needed
            if not C_LIBRARY.fullmatch(lib)
        ]
    for kind, vaddr, memsz, flags, align in segments:
        page = max(int(align, 16), 1)
        low, high = (
            int(vaddr, 16) // page * page,
            -(-(int(vaddr, 16) + int(memsz, 16)) // page) * page,
        )
        data = [
            name
            for name, address, size, flg in sections
            if "A" in flg
            and "X" not in flg
            and int(size, 16)
            and int(address, 16) < high
            and int(address, 16) + int(size, 16) > low
        ]
        if kind == "LOAD" and "E" in flags and data:
            wrong.append(f"maps data as code: {', '.join(data)} on a page of an executable segment")
    known = [release for release in needs if re.fullmatch(r"\d+(\.\d+)+", release)]
    if known:
        print(
            f"{label} needs glibc {max(known, key=lambda r: tuple(map(int, r.split('.'))))} or later"
        )
    for release in needs:
        if not re.fullmatch(r"\d+(\.\d+)+", release):
            wrong.append(
                f"needs glibc's {release}, which no release is known here to bring: add it to GLIBC_ABI"
            )
        elif opts.glibc and tuple(map(int, release.split("."))) > tuple(
            map(int, opts.glibc.split("."))
        ):
            wrong.append(f"needs glibc {release}, newer than the glibc {opts.glibc} it promises")
    # Marked where the C library's start file is, which the same compiler finds, so that a kernel can enforce it.
    start_file = tool(opts.cxx, f"-print-file-name={START_FILES.get(opts.link, 'Scrt1.o')}").strip()
    markings = [
        MARKINGS[flag] for flag in opts.flags if flag in MARKINGS and os.path.isabs(start_file)
    ]
    wrong += [
        f'lacks the marking "{marking}", which its C library carries'
        for marking in markings
        if marking in tool(opts.readelf, "-n", start_file) and marking not in text
    ]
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
