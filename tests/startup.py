#!/usr/bin/env python3
"""The start-up profile: the functions that a start-up runs, in the order
that it first runs them, for the linker to lay out together, so that a
start-up touches few pages of code. Each mode is the test of the same
name; renew writes the profile afresh.

A start-up is traced by single-stepping the program as it answers "-5"
with an empty environment, which needs an x86-64 Linux machine and a
program for it. The C library picks an implementation of memcpy, strlen
and the like for the processor it runs on: after the functions that ran,
the profile names every other implementation of each, so that it holds
for any processor, and a start-up on another stays close to the rest.
What else differs from one processor to another, the set-up code for
each maker's processors, shares an object file, and so its place.
"""

import bisect
import ctypes
import os
import sys

import binaries
import harness
from harness import report, skip

PTRACE_TRACEME, PTRACE_PEEKUSER, PTRACE_SINGLESTEP = 0, 3, 9
RIP = 16 * 8  # where struct user_regs_struct holds the instruction pointer
EM_X86_64 = 62


def functions(elf):
    """The program's functions by address, one name for each address: the
    first in alphabetical order, whatever order the linker gave them."""
    by_address = {}
    for address, size, name, _ in sorted(elf.functions, key=lambda function: function[2]):
        by_address.setdefault(address, (address, size, name))
    return sorted(by_address.values())


def trace(exe, elf, data=b"-5"):
    """The functions that a start-up of `exe` on `data` runs, in the order it
    first runs them, each with the instructions it ran."""
    if os.uname().machine != "x86_64" or elf.machine != EM_X86_64:
        skip("a start-up is traced by single-stepping an x86-64 program on an x86-64 Linux machine")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    reading, writing = os.pipe()
    os.write(writing, data)
    os.close(writing)
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(reading, 0)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) == 0:
                os.execve(exe, [exe], {})
        finally:
            os._exit(127)
    os.close(reading)
    _, status = os.waitpid(pid, 0)  # stopped as it starts
    steps = []
    while os.WIFSTOPPED(status):
        ctypes.set_errno(0)
        steps.append(libc.ptrace(PTRACE_PEEKUSER, pid, RIP, None) & (1 << 64) - 1)
        if ctypes.get_errno() or libc.ptrace(PTRACE_SINGLESTEP, pid, None, None) != 0:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.exit(f"startup: cannot single-step {exe}: {os.strerror(ctypes.get_errno())}")
        _, status = os.waitpid(pid, 0)
    if len(steps) < 2 or os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"startup: {exe} could not be traced (status {os.waitstatus_to_exitcode(status)}, "
                 f"{len(steps)} steps)")
    # The first step is at the entry point, wherever the program was placed.
    base = steps[0] - elf.entry
    table = functions(elf)
    starts = [address for address, _, _ in table]
    run = {}
    for step in steps:
        at = bisect.bisect_right(starts, step - base) - 1
        if at >= 0 and step - base < table[at][0] + table[at][1]:
            run[table[at][2]] = run.get(table[at][2], 0) + 1
    return run


def implementations(elf, names):
    """Every other implementation of each function among `names` that the C
    library picks for the processor (an indirect function): for the
    function NAME, glibc names them __NAME_VARIANT."""
    indirect = {name.lstrip("_") for name in elf.indirect}
    every = sorted({name for _, _, name, _ in elf.functions})
    families = {max((f for f in indirect if name.startswith(f"__{f}_")), key=len, default=None) for name in names}
    others = [name for family in sorted(families - {None}) for name in every
              if name.startswith(f"__{family}_") and name not in names]
    return list(dict.fromkeys(others))


HEADER = """\
# The functions that tempcheck's start-up runs, in the order that lld lays
# them out (--symbol-ordering-file): each as a start-up first ran it, those
# that run for each byte of the input last, then the other implementations
# of those that the C library picks for the processor. Made by
# tests/startup.py; renew it with
#   cmake --build --preset {preset} --target startup-order
"""


# The functions that run once for each byte of the input, which a longer
# input shows, keep a stretch of their own, as they had before the profile:
# scattered among the rest, two that alternate could share a place in the
# processor's caches of code and branches, and slow a large input down.
PER_BYTE = 64


def profile(exe):
    elf = binaries.read(exe)
    run = trace(exe, elf)
    longer = trace(exe, elf, b" " * PER_BYTE + b"-" + b"5" * PER_BYTE)
    per_byte = [name for name in run if longer.get(name, 0) - run[name] >= PER_BYTE]
    return [name for name in run if name not in per_byte] + per_byte + implementations(elf, list(run))


def read_profile(path):
    with open(path, encoding="ascii") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def startup_order(opts):
    """The profile holds for the program, and the program is laid out by it:
    every name in it is a function of the program, every function that a
    start-up runs lies within the stretch of code that the profile's
    functions span (where it shares an object file with one of them, it
    comes along with it), and they make up at least a quarter of the code in
    that stretch, where a link without the profile leaves them spread over
    all of it."""
    elf = binaries.read(opts.exe)
    names = read_profile(opts.profile)
    table = {name: (address, size) for address, size, name, _ in elf.functions}
    wrong = [f"the profile names {name}, which the program lacks" for name in names if name not in table]
    placed = [table[name] for name in names if name in table]
    if not placed:
        return report(wrong + ["the profile places nothing"], "")
    low = min(address for address, _ in placed)
    high = max(address + size for address, size in placed)
    run = list(trace(opts.exe, elf))
    wrong += [f"{name} runs at start-up, outside the stretch that the profile lays out" for name in run
              if not low <= table[name][0] < high]
    if wrong:
        wrong.append(f"{opts.profile} is stale: renew it (see its first lines)")
    profiled = sum(size for _, size in set(placed))
    if profiled * 4 < high - low:
        wrong.append(f"the profile's functions make up {profiled} of the {high - low} bytes of code they span: "
                     f"the link did not lay them out together")
    return report(wrong, f"{len(run)} functions run at start-up, all within {high - low} bytes of code, "
                         f"{profiled} bytes of which are the profile's {len(names)} functions")


def renew(opts):
    """Writes the profile afresh from a start-up of the program."""
    names = profile(opts.exe)
    with open(opts.profile, "w", encoding="ascii") as f:
        f.write(HEADER.format(preset=opts.preset) + "".join(name + "\n" for name in names))
    print(f"{opts.profile}: {len(names)} functions")
    return True


def main():
    parser, modes = harness.script(__doc__)
    for check in (startup_order, renew):
        sub = harness.mode(modes, check, name=check.__name__.replace("_", "-"))
        sub.add_argument("exe", help="the built program, with its symbols")
        sub.add_argument("profile", help="the profile, packaging/startup-PROCESSOR.txt")
    modes.choices["renew"].add_argument("--preset", default="linux-x86_64", help="the preset it is made for")
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
