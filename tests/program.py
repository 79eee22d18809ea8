#!/usr/bin/env python3
"""What the built program is made of, checked: its machine, its link and
its hardening, as the build promises them, and for the Windows exe its
imports and version resource. Each mode is the test of the same name.
"""

import json
import os
import re
import shlex
import subprocess
import tempfile

import binaries
import harness
from harness import copyright_line, report, skip

# A flag that shows in the code as the compiler made it: a call of the
# stack protector's failure path or of the checked fprintf, or an
# instruction that guards a branch. Each flag's mark is looked for in the
# function where the flag acts: main, where every function carries it or
# main has what it guards, else the function of PROBE, which the compiler
# makes with the program's own compile line. A call is found by the
# relocation that names its callee, whatever the processor's call
# convention (directly, through a PLT, or through a GOT as on MIPS); i386's
# position-independent code calls the failure path's local copy. glibc
# before 2.40 checks a call of fprintf only when GCC compiles it. Each
# entry: the mark, what it shows, the compilers that make it (None: all),
# and the function.
CHECKED_FPRINTF = (r"__fprintf_chk", "calls the checked __fprintf_chk", {"GNU"}, "main")
FLAG_MARKS = {
    "-fstack-protector-strong": (r"__stack_chk_fail(_local)?", "checks a stack canary (__stack_chk_fail) around "
                                 "its array", None, "probe"),
    "-fcf-protection": (r"endbr(64|32)", "begins with endbr64, where an indirect branch may land", None, "main"),
    "-mbranch-protection=standard": (r"paciasp", "signs its return address (paciasp)", None, "main"),
    "-D_FORTIFY_SOURCE=2": CHECKED_FPRINTF,
    "-D_FORTIFY_SOURCE=3": CHECKED_FPRINTF,
}
# A function with what the program's main lacks: an array on its stack.
PROBE = """#include <cstdio>
extern "C" int probe(int n)
{
    char line[16];
    (void)std::snprintf(line, sizeof line, "%d", n);
    return std::puts(line);
}
"""
# Control-flow protection that a kernel enforces only for a program marked
# for it: the GNU property, the bits that must be set in it, and their names.
MARKINGS = {
    "-fcf-protection": (0xC0000002, 0b11, "IBT and SHSTK"),  # GNU_PROPERTY_X86_FEATURE_1_AND
    "-mbranch-protection=standard": (0xC0000000, 0b11, "BTI and PAC"),  # GNU_PROPERTY_AARCH64_FEATURE_1_AND
}
# What a static-runtime program may need: the C library's own parts, its
# loader among them, whatever the processor calls it.
C_LIBRARY = re.compile(r"lib(c|m)\.so(\.\d+)*")
# Versions of glibc's symbols that are not named after the release that
# brought them.
GLIBC_ABI = {"GLIBC_ABI_DT_RELR": "2.36"}


def release(version):
    """A version such as 2.35 as numbers to compare."""
    return tuple(int(part) for part in version.split("."))


def glibc_needed(elf):
    """Each version of glibc's symbols that the program needs, with the
    release that brought it (None where no release is known to)."""
    needed = {}
    for version in sorted({version for _, version in elf.versions if version.startswith("GLIBC_")}):
        brought = GLIBC_ABI.get(version, version[len("GLIBC_"):])
        needed[version] = brought if re.fullmatch(r"\d+(\.\d+)*", brought) else None
    return needed


def oldest_glibc(elf):
    """The oldest glibc release that has every version the program needs, or
    None where it needs none."""
    known = [brought for brought in glibc_needed(elf).values() if brought]
    return max(known, key=release) if known else None


def glibc_problems(elf, promised, label):
    """Each version of glibc's that the program needs, against the oldest
    release it is promised to run with."""
    wrong = []
    for version, brought in glibc_needed(elf).items():
        if brought is None:
            wrong.append(f"{label} needs {version}, which no glibc release is known here to bring: "
                         f"add it to GLIBC_ABI in tests/program.py")
        elif release(brought) > release(promised):
            wrong.append(f"{label} needs {version}, from glibc {brought}, newer than the glibc {promised} it promises")
    return wrong


def machine_problems(found, expected, label):
    """The machine in a program's header against the one that the toolchain
    compiles for, as the program's own object file shows it."""
    if found == expected:
        return []
    return [f"{label} is for {binaries.describe(found)}, but the toolchain compiles for {binaries.describe(expected)}"]


def elf_problems(elf, opts, label):
    wrong = machine_problems(elf.identity, binaries.identity(opts.object), label)
    needed = elf.needed
    if opts.link in ("dynamic", "static-runtime"):
        if elf.type != binaries.ET_DYN or not elf.interpreter:
            wrong.append(f"{label} is not a position-independent dynamically linked program")
        if opts.link == "static-runtime":
            wrong += [f"{label} needs {lib}, which is not the C library" for lib in needed
                      if not C_LIBRARY.fullmatch(lib) and lib != os.path.basename(elf.interpreter)]
        if opts.glibc:
            wrong += glibc_problems(elf, opts.glibc, label)
    elif opts.link in ("static-pie", "static"):
        if elf.interpreter or needed:
            wrong.append(f"{label} is not statically linked: it needs {needed}")
        elif (elf.type == binaries.ET_DYN) != (opts.link == "static-pie"):
            wrong.append(f"{label} has ELF type {elf.type}, which a {opts.link} program does not")
    else:
        wrong.append(f"the link {opts.link!r} is not one that these checks know")
    if not elf.segment(binaries.PT_GNU_RELRO):
        wrong.append(f"{label} has no read-only segment for relocated data (RELRO)")
    # A program that is static but not position-independent has no
    # relocations to resolve at start-up, so nothing to bind then.
    if opts.link != "static" and not elf.bind_now():
        wrong.append(f"{label} leaves symbols to be bound lazily (no BIND_NOW), so RELRO is partial")
    if opts.relr and elf.value(binaries.DT_RELR) is None:
        wrong.append(f"{label} has no packed relative relocations (DT_RELR)")
    for flag in opts.marked.split():  # run where the C library is marked too (cmake/hardening.cmake)
        kind, bits, names = MARKINGS[flag]
        if elf.properties.get(kind, 0) & bits != bits:
            wrong.append(f"{label} is not marked for {names}, which {flag} promises here")
    stack = elf.segment(binaries.PT_GNU_STACK)
    if not stack or stack[1] & binaries.PF_X:
        wrong.append(f"{label} may have an executable stack")
    data = elf.executable_data()
    if data:
        wrong.append(f"{label} maps data as code: {', '.join(data)} on a page of an executable segment")
    if ".comment" in elf.sections:
        wrong.append(f"{label} has a .comment section")
    return wrong


def pe_problems(pe, opts, label):
    wrong = machine_problems(pe.identity, binaries.identity(opts.object), label)
    if pe.subsystem != 3:
        wrong.append(f"{label} has subsystem {pe.subsystem}, not the console (3)")
    # No MSVC build has been made here (docs/building.md#what-was-tried-where).
    flags = ["HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"] + (["GUARD_CF"] if opts.compiler == "MSVC" else [])
    wrong += [f"{label} lacks {flag}" for flag in flags if not pe.has(flag)]
    return wrong


def binary_problems(program, opts, label):
    """What is wrong with a program's headers, as binaries.read gave them."""
    if isinstance(program, binaries.Elf):
        return elf_problems(program, opts, label)
    if isinstance(program, binaries.Pe):
        return pe_problems(program, opts, label)
    return [f"{label} is neither ELF nor PE, so it cannot be checked"]


def compile_line(path, configuration):
    """The words of the command that compiled the program's source in the
    configuration, which a multi-config generator names in the object's
    path, and the directory it ran in; None if there is no such command."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    lines = [(entry["arguments"] if "arguments" in entry else shlex.split(entry["command"]), entry["directory"])
             for entry in entries if entry["file"].endswith("2024-7-14-3.cpp")]
    if len(lines) > 1:
        lines = [(words, at) for words, at in lines if any(f"/{configuration}/" in word for word in words)]
    return lines[0] if len(lines) == 1 else None


def compile_probe(line, scratch):
    """The object file that the program's compile line, (words, directory),
    makes of PROBE in `scratch`, or the problem."""
    words, directory = line
    source, obj = os.path.join(scratch, "probe.cpp"), os.path.join(scratch, "probe.o")
    with open(source, "w", encoding="ascii") as f:
        f.write(PROBE)
    command, rest = [], iter(words)
    for word in rest:
        if word in ("-MT", "-MF", "-MQ"):  # a dependency file of the program's, with its argument
            next(rest, None)
        elif word == "-o":
            command += ["-o", obj]
            next(rest, None)
        elif word.endswith("2024-7-14-3.cpp"):
            command.append(source)
        elif word not in ("-MD", "-MMD"):
            command.append(word)
    made = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if made.returncode != 0:
        return None, f"the program's compile line cannot compile the probe: {made.stderr.strip()}"
    return obj, None


def mark_problems(objdump, obj, function, flags):
    """Each flag's mark in `function` of the object file `obj`, as its
    disassembly shows it with its relocations."""
    if not objdump:
        skip("no objdump was found to look at the compiled code")
    found = [f for f in binaries.read(obj).functions if f[2] == function]
    if len(found) != 1:
        return [f"{os.path.basename(obj)} has no one function {function}"]
    start, size, _, section = found[0]
    listing = subprocess.run([objdump, "-dr", "-j", section, f"--start-address={start:#x}",
                              f"--stop-address={start + size:#x}", obj], capture_output=True, text=True)
    # The code's first label: the function's name, or where the ABI names a
    # descriptor, its code's (.main, say).
    label = re.search(r"^[0-9a-f]+ <[^>]*>:$", listing.stdout, re.MULTILINE)
    if listing.returncode != 0 or not label:
        return [f"{os.path.basename(objdump)} cannot disassemble {function} in {os.path.basename(obj)}: "
                f"{listing.stderr.strip()}"]
    code = listing.stdout[label.start():]
    return [f"{flag} was given, but not: {function} {FLAG_MARKS[flag][1]}" for flag in flags
            if not re.search(rf"\b{FLAG_MARKS[flag][0]}\b", code)]


def hardening(opts):
    """The built program: its machine, its link, its headers, and each
    hardening flag on the line that compiled it (where the build tree has
    compile_commands.json) and, where the flag shows there, in main as the
    compiler made it."""
    program = binaries.read(opts.exe)
    if program is None:
        skip("only ELF and PE programs are inspected, and this is neither")
    name = os.path.basename(opts.exe)
    wrong = binary_problems(program, opts, name)
    flags = opts.flags.split()
    line = None
    if flags and opts.compile_commands:
        line = compile_line(opts.compile_commands, opts.configuration)
        if line is None:
            wrong.append(f"{opts.compile_commands} has no one line that compiled the program in {opts.configuration}")
        else:
            wrong += [f"{flag} is not on the compile line" for flag in flags if flag not in line[0]]
    marked = [flag for flag in flags
              if flag in FLAG_MARKS and (FLAG_MARKS[flag][2] is None or opts.compiler in FLAG_MARKS[flag][2])]
    if marked and isinstance(program, binaries.Elf):
        in_main = [flag for flag in marked if FLAG_MARKS[flag][3] == "main"]
        if in_main:
            wrong += mark_problems(opts.objdump, opts.object, "main", in_main)
        probed = [flag for flag in marked if FLAG_MARKS[flag][3] == "probe"]
        if probed and line is None:
            wrong.append(f"{', '.join(probed)} leave no mark in main, and without the compile line "
                         f"(--compile-commands) nothing shows them")
        elif probed:
            with tempfile.TemporaryDirectory() as scratch:
                obj, problem = compile_probe(line, scratch)
                wrong += [problem] if problem else mark_problems(opts.objdump, obj, "probe", probed)
    # The glibc that a program linked against the system's needs, shown
    # whether promised or not, so that a new target can promise it.
    needs = oldest_glibc(program) if isinstance(program, binaries.Elf) else None
    promised = [opts.processor, opts.link] + (["DT_RELR"] if opts.relr else []) + (
        [f"promised glibc {opts.glibc} or later"] if opts.glibc else []) + (
        [f"needing glibc {needs} or later"] if needs else []) + (
        [f"marked for {MARKINGS[flag][2]}" for flag in opts.marked.split()])
    return report(wrong, f"{name}: {', '.join(promised)}, hardened with {' '.join(flags) or 'the linker alone'}, "
                         f"as expected")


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
    that Windows shows in the file's properties. A version after a release
    (VERSION+unreleased) has 1 for its fourth number, where a release has
    0, and is flagged VS_FF_PRERELEASE."""
    with open(opts.exe, "rb") as f:
        data = f.read()
    wrong = []
    release, _, after = opts.version.partition("+")
    numbers = [int(n) for n in release.split(".")] + [1 if after else 0]
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = data.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    if fixed < 0:
        wrong.append("no version resource")
    else:
        file_ms, file_ls, product_ms, product_ls, _, flags = (int.from_bytes(data[fixed + o:fixed + o + 4], "little")
                                                              for o in (8, 12, 16, 20, 24, 28))
        if (file_ms, file_ls, product_ms, product_ls) != (ms, ls, ms, ls):
            wrong.append(f"fixed file and product versions {file_ms:x}.{file_ls:x} {product_ms:x}.{product_ls:x}, "
                         f"expected {ms:x}.{ls:x}")
        prerelease = 0x2  # VS_FF_PRERELEASE
        if flags & prerelease != (prerelease if after else 0):
            wrong.append(f"file flags {flags:#x}: VS_FF_PRERELEASE {'missing' if after else 'set'} "
                         f"for {opts.version}")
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


def with_build_facts(sub):
    """`sub`, taking what the build promises of the program, or else what
    configure chose."""
    sub.add_argument("--link", required=True, help="the link, as cmake/link.cmake names it")
    sub.add_argument("--processor", required=True, help="CMAKE_SYSTEM_PROCESSOR of the build")
    sub.add_argument("--object", required=True, help="the program's object file, which shows what the toolchain "
                                                     "compiles for")
    sub.add_argument("--compiler", default="", help="CMAKE_CXX_COMPILER_ID of the build")
    sub.add_argument("--flags", default="", help="the hardening flags the compiler is given, in one argument")
    sub.add_argument("--compile-commands", help="the build tree's compile_commands.json, to check the flags in")
    sub.add_argument("--configuration", default="Release", help="the configuration built")
    sub.add_argument("--relr", action="store_true", help="packed relative relocations (DT_RELR) are promised")
    sub.add_argument("--glibc", help="the oldest glibc that the program is promised to run with")
    sub.add_argument("--marked", default="", help="the flags whose control-flow marking the program must carry, "
                                                  "in one argument")
    return sub


def main():
    parser, modes = harness.script(__doc__)
    hard = with_build_facts(harness.mode(modes, hardening))
    hard.add_argument("exe")
    hard.add_argument("--objdump")
    harness.mode(modes, imports).add_argument("exe")
    ver = harness.mode(modes, version)
    for name in ("exe", "version", "description", "license"):
        ver.add_argument(name)
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
