#!/usr/bin/env python3
"""tempcheck's benchmark (docs/performance.md): bench.py [--check] [PROGRAM...], by default the
linux-x86_64 build."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from statistics import median

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
sys.dont_write_bytecode = True  # no bytecode left in tests/
sys.path.insert(0, os.path.join(ROOT, "tests"))
from model import BY_NAME  # noqa: E402

LOW = BY_NAME["low"].gbk

GETC_C = rb"""#include <stdio.h>
int main(void) {
    int c, negative, nonzero = 0;
    while ((c = getc(stdin)) == ' ' || (c >= '\t' && c <= '\r'))
        ;
    negative = c == '-';
    if (negative || c == '+')
        c = getc(stdin);
    for (; c >= '0' && c <= '9'; c = getc(stdin))
        nonzero |= c != '0';
    return putchar(negative && nonzero ? '-' : '+') < 0;
}
"""
RELEASE = "-static-pie -fPIE -Wl,-z,relro,-z,now,-z,pack-relative-relocs"
BASELINES = {"empty": (b"int main(void) { return 0; }", RELEASE), "getc": (GETC_C, "-static")}
INPUTS = {
    "-5": b"-5",
    "whitespace": b" \t\n " * (MIB // 4) + b"-5",
    "digits": b"-" + b"1234567890" * (MIB // 10),
    "16 MiB of digits": b"-" + b"7" * (16 * MIB),
}
GOALS = [  # a measure, its runs and input, a baseline and its input, the most: × or +
    ("processor time, µs", 2000, "-5", "empty", "-5", "×", 1.04),
    ("minor page faults", 21, "-5", "empty", "-5", "+", 4),
    ("instructions", 1, "whitespace", "getc", "whitespace", "×", 1.15),
    ("instructions", 1, "digits", "getc", "digits", "×", 1.15),
    ("peak RSS, KiB", 1, "16 MiB of digits", "itself", "-5", "+", 1024),
]


def start(command, path, out=os.devnull):
    """A run on `path`, with no environment: the processor time in µs and minor page faults."""
    files = [
        (os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
    ]
    _, status, usage = os.wait4(os.posix_spawnp(command[0], command, {}, file_actions=files), 0)
    if status != 0:
        sys.exit(f"bench: {' '.join(command)} < {path}: exit {os.waitstatus_to_exitcode(status)}")
    return (usage.ru_utime + usage.ru_stime) * 1e6, usage.ru_minflt


def measure(by, program, path):
    """A run's figure; peak RSS by GNU time: the kernel's for our child would take in ours."""
    if by == "instructions":
        start(["valgrind", "--tool=callgrind", "--log-file=out", program], path)
        return int(Path("out").read_bytes().split(b"Collected : ")[1].split()[0])
    if by == "peak RSS, KiB":
        start(["/usr/bin/time", "-f", "%M", "-o", "out", program], path)
        return int(Path("out").read_bytes())
    time, faults = start([program], path)
    return time if by == "processor time, µs" else faults


def paired(by, runs, mine, theirs):
    """Runs in pairs in shuffled order, so that other work falls on both alike: each one's median
    figure, and the pairs' median ratio."""
    figures = {mine: [], theirs: []}
    ratios = []
    for _ in range(runs):
        for run in random.sample([mine, theirs], 2):
            figures[run].append(measure(by, *run))
        ratios.append(figures[mine][-1] / figures[theirs][-1])
    return median(figures[mine]), median(figures[theirs]), median(ratios)


def main():
    if "--help" in sys.argv:
        sys.exit(print(__doc__))
    names = [arg for arg in sys.argv[1:] if arg != "--check"]
    names = names or [os.path.join(ROOT, "build/linux-x86_64/tempcheck")]
    cc = os.environ.get("CC", "gcc")
    for tool in [*names, cc, "valgrind", "/usr/bin/time"]:
        if not shutil.which(tool):
            sys.exit(f"bench: no {tool}: build it, or install it")
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # or a run may start in others' caches
    programs = {name: os.path.abspath(name) for name in names}
    workdir = tempfile.TemporaryDirectory()  # removed as Python exits
    os.chdir(workdir.name)
    for name, (source, link) in BASELINES.items():
        command = [cc, "-O3", *link.split(), "-x", "c", "-", "-o", name]
        if subprocess.run(command, input=source).returncode != 0:
            sys.exit(f"bench: {cc} cannot build the {name} baseline")
        programs[name] = name
    for name, content in INPUTS.items():
        Path(name).write_bytes(content)
    # Copies written at once, evicted and run: how a file came into the page cache sets how fast
    # it maps. And each program's answers.
    copies = {}
    for name, path in programs.items():
        copies[name] = shutil.copy(path, f"./{len(copies)}.{os.path.basename(path)}")
        with open(copies[name], "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        for given in INPUTS:
            start([copies[name]], given, "out")
            if name in names and Path("out").read_bytes() != LOW:
                sys.exit(f"bench: {name} does not answer {given} with {LOW}")
    print("| program | measure | figure | against | baseline's | ratio | growth | most | |")
    print("|---" * 9 + "|")
    missed = []
    for program in names:
        copies["itself"] = copies[program]
        for by, runs, given, against, its, kind, most in GOALS:
            mine, theirs = (copies[program], given), (copies[against], its)
            figure, base, ratio = paired(by, runs, mine, theirs)
            compared = ratio if kind == "×" else figure - base
            cells = [program, f"{by} on {given}", f"{figure:,.0f}", f"{against} on {its}"]
            cells += [f"{base:,.0f}", f"{ratio:.2f}", f"{figure - base:+,.0f}", f"{kind}{most}"]
            print(f"| {' | '.join(cells)} | {'met' if compared <= most else '**missed**'} |")
            if compared > most:
                missed.append("FAIL: " + ", ".join(cells))
    if "--check" in sys.argv:
        print("\n".join(missed) or "every goal met")
        sys.exit(bool(missed))


if __name__ == "__main__":
    main()
