#!/usr/bin/env python3
"""What the built program is made of, read by binutils: `hardening` finds
each hardening flag on the line that compiled the program and, where the
flag leaves a mark, in the code that the compiler made; with --program, it
also checks the program's headers against what the build promises (its
machine, link, relocations, oldest glibc and control-flow marking, or for
a Windows exe its subsystem, address-space flags and imports), which the
test of a package checks in the packed program instead. `version` checks
the Windows exe's version resource, as windres reads it.
"""

import argparse
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import report, skip  # noqa: E402

# Each flag's mark, in the disassembly of the object that shows it: the
# probe, a function with an array, for the stack protector; the program's
# own for the rest. A call is found by the relocation that names its callee
# (i386's position-independent code calls the failure path's local copy);
# glibc before 2.40 checks a call of fprintf only when GCC compiles it.
MARKS = {
    "-fstack-protector-strong": ("probe", r"__stack_chk_fail(_local)?", "a stack canary (__stack_chk_fail)"),
    "-fcf-protection": ("object", r"endbr(64|32)", "endbr64 where an indirect branch may land"),
    "-mbranch-protection=standard": ("object", r"paciasp", "a signed return address (paciasp)"),
    "-D_FORTIFY_SOURCE=2": ("object", r"__fprintf_chk", "a call of the checked __fprintf_chk"),
    "-D_FORTIFY_SOURCE=3": ("object", r"__fprintf_chk", "a call of the checked __fprintf_chk"),
}
# The control-flow marking that a kernel enforces only for a program that
# carries it, as readelf -n shows it. The linker marks a program only where
# every object it takes in is marked, the C library's among them.
MARKINGS = {"-fcf-protection": "x86 feature: IBT, SHSTK", "-mbranch-protection=standard": "AArch64 feature: BTI, PAC"}
START_FILES = {"static-pie": "rcrt1.o", "static": "crt1.o"}  # else Scrt1.o
# The C library's own parts, its loader among them, whatever the processor
# calls it: all that a static-runtime program may need.
C_LIBRARY = re.compile(r"(lib(c|m)\.so|ld-linux[-\w.]*\.so|ld\.so)(\.\d+)*")
# Versions of glibc's symbols that are not named after the release that
# brought them.
GLIBC_ABI = {"GLIBC_ABI_DT_RELR": "2.36"}
SYSTEM_DLL = re.compile(r"(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll", re.IGNORECASE)


def tool(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def release(version):
    return tuple(int(part) for part in version.split("."))


def machine(opts, path):
    """What a program or an object file is for, as its header says."""
    if opts.readelf_format:
        return re.findall(r"^  (Class|Data|Machine):\s+(.*)$", tool(opts.readelf, "-h", path), re.M)
    return re.findall(r"^architecture: [^,]*", tool(opts.objdump, "-f", path), re.M)


def elf_problems(path, opts, label):
    text = tool(opts.readelf, "-W", "-h", "-l", "-S", "-d", "-V", "-n", path)
    wrong = []
    pie = re.search(r"^  Type:\s+DYN", text, re.M) is not None
    # type, vaddr, memsz, flags, align
    segments = re.findall(r"^  (\w+)\s+0x\w+ 0x(\w+) 0x\w+ 0x\w+ 0x(\w+) (.{3}) 0x(\w+)$", text, re.M)
    kinds = [kind for kind, *_ in segments]
    # name, address, size, flags
    sections = re.findall(r"^\s+\[\s*\d+\] (\S+)\s+\S+\s+([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) [0-9a-f]+ +([A-Za-z]*) ",
                          text, re.M)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", text)
    if opts.link in ("dynamic", "static-runtime"):
        if not pie or "INTERP" not in kinds:
            wrong.append(f"{label} is not a position-independent dynamically linked program")
        if opts.link == "static-runtime":
            wrong += [f"{label} needs {lib}, which is not the C library" for lib in needed if not C_LIBRARY.fullmatch(lib)]
    elif "INTERP" in kinds or needed:
        wrong.append(f"{label} is not statically linked: it needs {needed}")
    elif pie != (opts.link == "static-pie"):
        wrong.append(f"{label} is {'a' if pie else 'not a'} position-independent program, unlike a {opts.link} one")
    if "GNU_RELRO" not in kinds:
        wrong.append(f"{label} has no read-only segment for relocated data (RELRO)")
    # A static program that is not position-independent has nothing to bind.
    if opts.link != "static" and not re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", text):
        wrong.append(f"{label} leaves symbols to be bound lazily (no BIND_NOW), so RELRO is partial")
    if opts.relr and "(RELR)" not in text:
        wrong.append(f"{label} has no packed relative relocations (DT_RELR)")
    if any(kind == "GNU_STACK" and "E" in flags for kind, _, _, flags, _ in segments) or "GNU_STACK" not in kinds:
        wrong.append(f"{label} may have an executable stack")
    for kind, vaddr, memsz, flags, align in segments:
        if kind != "LOAD" or "E" not in flags:
            continue
        page = max(int(align, 16), 1)
        start, end = int(vaddr, 16) // page * page, -(-(int(vaddr, 16) + int(memsz, 16)) // page) * page
        data = [name for name, address, size, flg in sections if "A" in flg and "X" not in flg and int(size, 16)
                and int(address, 16) < end and int(address, 16) + int(size, 16) > start]
        if data:
            wrong.append(f"{label} maps data as code: {', '.join(data)} on a page of an executable segment")
    if any(name == ".comment" for name, *_ in sections):
        wrong.append(f"{label} has a .comment section")
    # The glibc that a program linked against the system's needs, against
    # the oldest it promises.
    needs = sorted({GLIBC_ABI.get(v, v[len("GLIBC_"):]) for v in re.findall(r"Name: (GLIBC_\S+)", text)})
    for version in needs:
        if not re.fullmatch(r"\d+(\.\d+)+", version):
            wrong.append(f"{label} needs glibc's {version}, which no release is known here to bring: add it to GLIBC_ABI")
        elif opts.glibc and release(version) > release(opts.glibc):
            wrong.append(f"{label} needs glibc {version}, newer than the glibc {opts.glibc} it promises")
    if needs and opts.package == "TGZ" and not opts.glibc:
        wrong.append(f"{label} links against the system's C library and promises no oldest glibc: set TEMPCHECK_GLIBC")
    # Marked where the C library's start file is, which the same compiler
    # finds, so that a kernel can enforce it.
    start = tool(opts.cxx, f"-print-file-name={START_FILES.get(opts.link, 'Scrt1.o')}").strip()
    for flag in opts.flags:
        if flag in MARKINGS and os.path.isabs(start) and MARKINGS[flag] in tool(opts.readelf, "-n", start):
            if MARKINGS[flag] not in text:
                wrong.append(f"{label} lacks the marking \"{MARKINGS[flag]}\", which its C library carries")
    return wrong


def pe_problems(path, opts, label):
    text = tool(opts.objdump, "-p", path)
    wrong = []
    if not re.search(r"^Subsystem\s+\S+\s+\(Windows CUI\)", text, re.M):
        wrong.append(f"{label} is not a console program")
    characteristics = re.search(r"^DllCharacteristics\s+\S+\n((?:\t+\S+\n)*)", text, re.M)
    wrong += [f"{label} lacks {flag}" for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT")
              if not characteristics or flag not in characteristics.group(1).split()]
    dlls = re.findall(r"DLL Name: (\S+)", text)
    print(f"{label} imports {', '.join(dlls)}")
    if not dlls:
        wrong.append(f"{label} has no import table")
    wrong += [f"{label} imports {dll}, which is not a system DLL" for dll in dlls if not SYSTEM_DLL.fullmatch(dll)]
    return wrong


def problems(path, opts, label):
    """What is wrong with the headers of the program at `path`."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic != b"\x7fELF" and magic[:2] != b"MZ":
        skip("only ELF and PE programs are inspected, and this is neither")
    opts.readelf_format = magic == b"\x7fELF"
    wrong = [] if machine(opts, path) == machine(opts, opts.object) else [
        f"{label} is for {machine(opts, path)}, but the toolchain compiles for {machine(opts, opts.object)}"]
    return wrong + (elf_problems if opts.readelf_format else pe_problems)(path, opts, label)


def compile_line(path, configuration):
    """The words of the command that compiled the program's source in the
    configuration, which a multi-config generator names in the object's
    path."""
    with open(path, encoding="utf-8") as f:
        lines = [entry["command"] for entry in json.load(f) if entry["file"].endswith("2024-7-14-3.cpp")]
    if len(lines) > 1:
        lines = [line for line in lines if f"/{configuration}/" in line]
    return lines[0].split() if len(lines) == 1 else None


def marks(opts):
    """Each flag's mark in the code of the object that shows it."""
    wrong = []
    for flag in opts.flags:
        if flag not in MARKS or (flag.startswith("-D_FORTIFY_SOURCE") and opts.compiler != "GNU"):
            continue
        which, mark, what = MARKS[flag]
        code = tool(opts.objdump, "-dr", getattr(opts, which))
        if not re.search(rf"\b{mark}\b", code):
            wrong.append(f"{flag} was given, but the code it compiled lacks {what}")
    return wrong


def hardening(opts):
    """The hardening flags on the compile line and in the code, and with
    --program the program's headers."""
    if opts.flags and not opts.objdump:
        skip("no objdump was found to look at the compiled code")
    if not os.path.exists(opts.compile_commands):
        skip(f"the generator wrote no {os.path.basename(opts.compile_commands)}, which shows the compile line")
    opts.readelf = opts.readelf or "readelf"
    line = compile_line(opts.compile_commands, opts.configuration)
    wrong = [] if line else [f"{opts.compile_commands} has no one line that compiled the program"]
    wrong += [f"{flag} is not on the compile line" for flag in opts.flags if line and flag not in line]
    wrong += marks(opts)
    if opts.program:
        wrong += problems(opts.program, opts, os.path.basename(opts.program))
    promised = [opts.link] + ["DT_RELR"] * opts.relr + [f"glibc {opts.glibc} or later"] * bool(opts.glibc)
    return report(wrong, f"{', '.join(promised)}, hardened with {' '.join(opts.flags) or 'the linker alone'}")


def version(opts):
    """The version resource: the numbers (a fourth number of 1, and the flag
    VS_FF_PRERELEASE, after a release) and the strings that Windows shows
    in the file's properties."""
    if not opts.windres or "windres" not in os.path.basename(opts.windres):
        skip("reading the version resource needs GNU windres")
    text = tool(opts.windres, "-i", opts.exe, "-O", "rc")
    released, _, after = opts.version.partition("+")
    numbers = ", ".join(released.split(".") + ["1" if after else "0"])
    wrong = [f"{key} is not {numbers}" for key in ("FILEVERSION", "PRODUCTVERSION")
             if not re.search(rf"^ {key} {numbers}$", text, re.M)]
    flags = re.search(r"^ FILEFLAGS (\S+)$", text, re.M)
    if not flags or (int(flags.group(1), 16) & 0x2 != 0) != bool(after):
        wrong.append(f"FILEFLAGS is {flags and flags.group(1)}: VS_FF_PRERELEASE must be set exactly after a release")
    strings = {"FileVersion": opts.version, "ProductVersion": opts.version, "ProductName": "tempcheck",
               "OriginalFilename": "tempcheck.exe", "FileDescription": opts.description,
               "CompanyName": opts.holder, "LegalCopyright": opts.copyright}
    found = dict(re.findall(r'^\s+VALUE "(\w+)", "(.*)"$', text, re.M))
    wrong += [f"{key} is {found.get(key)!r}, expected {value!r}" for key, value in strings.items()
              if found.get(key) != value]
    return report(wrong, f"version resource: {opts.version}, {opts.description!r}")


def build_facts(parser):
    """The arguments that say what the build promises of the program."""
    parser.add_argument("--link", required=True, help="static-pie, static, static-runtime or dynamic")
    parser.add_argument("--flags", type=str.split, default=[], help="the hardening flags, in one argument")
    parser.add_argument("--compiler", default="", help="CMAKE_CXX_COMPILER_ID")
    parser.add_argument("--cxx", required=True, help="the compiler, which finds the C library's start files")
    parser.add_argument("--object", required=True, help="the program's object file")
    parser.add_argument("--probe", required=True, help="the probe's object file, compiled as the program is")
    parser.add_argument("--objdump", default="")
    parser.add_argument("--readelf", default="")
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--configuration", default="Release", help="the configuration built")
    parser.add_argument("--package", default="", help="the package this build makes: TGZ, ZIP, DEB or none")
    parser.add_argument("--glibc", default="", help="the oldest glibc promised")
    parser.add_argument("--relr", action="store_true", help="packed relative relocations are promised")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    modes = parser.add_subparsers(dest="mode", required=True)
    hard = modes.add_parser("hardening", help=hardening.__doc__)
    build_facts(hard)
    hard.add_argument("--program", help="the built program, whose headers to check")
    ver = modes.add_parser("version", help=version.__doc__)
    ver.add_argument("exe")
    for name in ("windres", "version", "description", "copyright", "holder"):
        ver.add_argument(f"--{name}", required=True)
    opts = parser.parse_args()
    sys.exit(0 if {"hardening": hardening, "version": version}[opts.mode](opts) else 1)


if __name__ == "__main__":
    main()
