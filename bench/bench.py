#!/usr/bin/env python3
"""tempcheck's benchmark: what one run costs against an empty static-pie
program, in instructions or time and in the pages it faults in; what a
large input costs against a C program that reads it as tempcheck does, a
byte at a time with getc; and peak memory. Each PROGRAM (default: the
linux-x86_64 preset's build) is measured beside the same baselines, which
the benchmark builds with $CC (default gcc), and must answer every input
right. Peak memory needs GNU time (/usr/bin/time).

--check fails if a PROGRAM misses a target: with valgrind, by the
instructions that callgrind counts, the same however busy the machine is;
without it, by time, in rounds with the baselines, which a busy machine
can make miss. Without --check it prints a Markdown table of every figure.
The limits are the project's targets by time, and by instructions about 5%
over the release's own counts: to renew them after a change of the program
or the toolchain, run it without --check and set each limit in TARGETS to
the new ratio plus 5%, saying why in the commit.
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The messages, from the tests' model, without leaving bytecode beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests"))
from model import LOW  # noqa: E402

MIB = 1 << 20
ENVIRONMENT = {}  # glibc reads each variable at start-up: none, for every run
GNU_TIME = "/usr/bin/time"
EMPTY_C = "int main(void) { return 0; }\n"
# The reading rules, a byte at a time with C's getc: '-' for a reading below
# zero, '+' for any other.
GETC_C = r"""#include <stdio.h>
int main(void)
{
    int c, negative = 0, nonzero = 0;
    while ((c = getc(stdin)) == ' ' || (c >= '\t' && c <= '\r'))
        ;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getc(stdin);
    }
    for (; c >= '0' && c <= '9'; c = getc(stdin))
        nonzero |= c != '0';
    putchar(negative && nonzero ? '-' : '+');
    return 0;
}
"""
# Each baseline: its source, its answer to `-5`, and how it is linked: the
# empty program as the linux-x86_64 release is, static-pie with its
# relocations packed and bound at start-up, and the getc reader static,
# since its start-up is no part of what it measures.
BASELINES = {"empty program": (EMPTY_C, b"", ["-static-pie", "-fPIE", "-Wl,-z,relro,-z,now,-z,pack-relative-relocs"]),
             "getc": (GETC_C, b"-", ["-static"])}

# Each target, and its limits by instructions and by wall time.
TARGETS = {
    "start-up": ("one run on `-5`, against the empty program", 1.11, 1.04),
    "whitespace": ("{size} of whitespace, then `-5`, against the getc reader", 1.07, 1.15),
    "digits": ("`-` and {size} of digits, against the getc reader", 0.93, 1.15),
}
MEMORY_GROWTH = 1.0  # MiB of peak RSS from `-5` to 16 MiB of digits, at most
# Minor page faults of a start-up beyond the empty program's, at most: the
# pages a start-up touches decide its time more than its instructions do.
FAULTS = 4


def build(workdir):
    """The baselines, by name: path. Each is static, as the releases are. The
    compiler finds its assembler and linker on PATH, the system's own where
    the caller has none."""
    cc = os.environ.get("CC", "gcc")
    env = dict(os.environ) if "PATH" in os.environ else {**os.environ, "PATH": os.defpath}
    if not shutil.which(cc, path=env["PATH"]):
        sys.exit(f"bench: the C compiler {cc!r} is not on PATH ({env['PATH']}): set CC or PATH")
    baselines = {}
    for name, (text, _, link) in BASELINES.items():
        path = os.path.join(workdir, name.split()[0])
        with open(path + ".c", "w", encoding="utf-8") as f:
            f.write(text)
        made = subprocess.run([cc, "-O3", "-DNDEBUG", *link, path + ".c", "-o", path], env=env,
                              capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"bench: {cc} cannot build the {name}, a C program linked {' '.join(link)} "
                     f"(PATH={env['PATH']}):\n{made.stderr.strip()}")
        baselines[name] = path
    return baselines


def settle(workdir, programs):
    """Copies of the programs, each written in one go into one directory, as a
    package installs them, then put out of the page cache and read back by a
    first run: how a file came to be in the cache changes how fast it maps
    (a program in a build tree, or one read back after eviction, starts
    slower than a copy just written), so every program measured comes to be
    there the same way."""
    os.makedirs(os.path.join(workdir, "run"))
    copies = {}
    for number, (name, path) in enumerate(programs.items()):
        copy = os.path.join(workdir, "run", f"program{number}")
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o755)
        with open(copy, "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        copies[name] = copy
    for copy in copies.values():
        spawn(copy, os.devnull)
    return copies


def make_input(workdir, name, head, fill, size, tail):
    """A file of `head`, then `fill` repeated to `size` bytes, then `tail`."""
    path = os.path.join(workdir, name)
    block = (fill * (MIB // len(fill) + 1))[:MIB]
    with open(path, "wb") as f:
        f.write(head)
        for _ in range(size // MIB):
            f.write(block)
        f.write(tail)
    return path


def spawn(program, path, faults=False):
    """Wall time of one run with `path` as standard input, from spawning the
    process to reaping it, or with `faults` the minor page faults it took."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program], ENVIRONMENT, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    took = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {program} < {path}: exit status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_minflt if faults else took


def answer(program, path, expected):
    """Peak RSS in MiB of one run, which must write the expected message, as
    GNU time reports it: it starts the program from a process of its own,
    which is small, where a child of this one would count Python's memory."""
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"bench: peak memory is measured with GNU time, {GNU_TIME} (Debian: time), which is missing")
    with open(path, "rb") as stdin:
        run = subprocess.run([GNU_TIME, "-f", "%M", program], stdin=stdin, capture_output=True, check=True,
                             env=ENVIRONMENT)
    if run.stdout != expected:
        sys.exit(f"bench: {program} < {path} wrote {run.stdout!r}, not {expected!r}")
    return int(run.stderr.decode().split()[-1]) / 1024


def faults(programs, path, runs=21):
    """The median of each program's minor page faults in a start-up."""
    return {name: statistics.median(spawn(exe, path, faults=True) for _ in range(runs))
            for name, exe in programs.items()}


def wall(programs, path, runs):
    """Wall times of each program's runs, in rounds of one run each, in an
    order shuffled for each round, so that the machine's other work falls on
    each alike."""
    times = {name: [] for name in programs}
    order = list(programs.items())
    shuffled = random.Random(0)
    for _ in range(runs):
        shuffled.shuffle(order)
        for name, exe in order:
            times[name].append(spawn(exe, path))
    return times


def instructions(exe, path, workdir):
    """The instructions one run executes, as callgrind counts them."""
    out = os.path.join(workdir, "callgrind.out")
    with open(path, "rb") as stdin:
        run = subprocess.run([shutil.which("valgrind"), "--tool=callgrind", f"--callgrind-out-file={out}", exe],
                             stdin=stdin, capture_output=True, env=ENVIRONMENT)
    count = re.search(rb"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not count:
        sys.exit(f"bench: callgrind failed on {exe}: {run.stderr.decode(errors='replace')}")
    return int(count.group(1))


def measure(programs, baselines, inputs, timing, runs, workdir):
    """For each program and target: its figure, the baseline's and their
    ratio, by the counter `timing` ("instructions" or "wall"). By time, the
    figures are medians, and the ratio the median of the rounds' ratios."""
    empty, getc = baselines["empty program"], baselines["getc"]
    against = {"start-up": empty, "whitespace": getc, "digits": getc}
    figures = {}
    for target, path in inputs.items():
        if timing == "instructions":
            base = instructions(against[target], path, workdir)
            for name, exe in programs.items():
                count = instructions(exe, path, workdir)
                figures[name, target] = (count, base, count / base)
        else:
            took = wall({**programs, "baseline": against[target]}, path, runs[target])
            for name in programs:
                ratios = [mine / base for mine, base in zip(took[name], took["baseline"])]
                figures[name, target] = (statistics.median(took[name]), statistics.median(took["baseline"]),
                                         statistics.median(ratios))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="*", metavar="PROGRAM",
                        default=[os.path.relpath(os.path.join(ROOT, "build", "linux-x86_64", "tempcheck"))])
    parser.add_argument("--check", action="store_true", help="fail if a target is missed")
    parser.add_argument("--size", type=int, default=16, metavar="MIB",
                        help="MiB of whitespace and of digits in the large inputs of timed runs (default 16)")
    opts = parser.parse_args()
    for path in opts.programs:
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: no program at {path}; build it first (cmake --workflow --preset NAME)")
    timings = ["instructions"] if shutil.which("valgrind") else []
    if not opts.check or not timings:
        timings.append("wall")
    # Large inputs: callgrind runs some fifty times slower, and 1 MiB is
    # enough for it to count what each byte costs; timed runs take --size,
    # but for the quick ones of --check.
    sizes = {"instructions": MIB, "wall": MIB if opts.check else opts.size * MIB}

    # Every run on one processor: moved from one to another, a run would
    # start with caches of code and branches that other programs left.
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    with tempfile.TemporaryDirectory(prefix="tempcheck-bench-") as workdir:
        programs = settle(workdir, {path: os.path.abspath(path) for path in opts.programs})
        baselines = settle(os.path.join(workdir, "baselines"), build(workdir))
        reading = make_input(workdir, "reading", b"-5", b" ", 0, b"")
        inputs = {size: {"start-up": reading,
                         "whitespace": make_input(workdir, f"whitespace{size}", b"", b" \t\n ", size, b"-5"),
                         "digits": make_input(workdir, f"digits{size}", b"-", b"1234567890", size, b"")}
                  for size in set(sizes.values()) | {16 * MIB}}
        expected = {**{exe: LOW for exe in programs.values()},
                    **{baselines[name]: out for name, (_, out, _) in BASELINES.items()}}
        for exe, out in expected.items():
            for path in inputs[MIB].values():
                answer(exe, path, out)
        memory = {name: (answer(exe, reading, LOW), answer(exe, inputs[16 * MIB]["digits"], LOW))
                  for name, exe in programs.items()}
        faulted = faults({**programs, "empty": baselines["empty program"]}, reading)
        # Timed runs: enough for a steady median in seconds, not minutes.
        runs = {"start-up": 300 if opts.check else 2000, "whitespace": 9, "digits": 9}
        figures = {timing: measure(programs, baselines, inputs[sizes[timing]], timing, runs, workdir)
                   for timing in timings}

    names = {"instructions": "instructions", "wall": "wall time"}
    missed = []
    print("| program | target | by | figure | against | ratio | limit | |")
    print("|---|---|---|---|---|---|---|---|")
    for name in programs:
        for timing in timings:
            for target, (what, by_count, by_time) in TARGETS.items():
                mine, base, ratio = figures[timing][name, target]
                limit = by_count if timing == "instructions" else by_time
                met = ratio <= limit
                if opts.check and not met:
                    missed.append(f"{name}: {target} ({names[timing]}) {ratio:.2f}×, limit {limit:.2f}×")
                shown = (f"{mine:,}", f"{base:,}") if timing == "instructions" else (f"{mine * 1e3:.2f} ms",
                                                                                     f"{base * 1e3:.2f} ms")
                label = what.format(size=f"{sizes[timing] // MIB} MiB")
                print(f"| {name} | {target}: {label} | {names[timing]} | {shown[0]} | {shown[1]} | "
                      f"{ratio:.2f}× | {limit:.2f}× | {'met' if met else '**missed**'} |")
        more = faulted[name] - faulted["empty"]
        met = more <= FAULTS
        if opts.check and not met:
            missed.append(f"{name}: start-up faults {more:+g} beyond the empty program's, limit +{FAULTS}")
        print(f"| {name} | start-up: one run on `-5`, against the empty program | minor page faults | "
              f"{faulted[name]:g} | {faulted['empty']:g} | {more:+g} | +{FAULTS} | {'met' if met else '**missed**'} |")
        small, big = memory[name]
        met = big - small <= MEMORY_GROWTH
        if opts.check and not met:
            missed.append(f"{name}: peak RSS grows by {big - small:.1f} MiB, limit {MEMORY_GROWTH} MiB")
        print(f"| {name} | memory: peak RSS, `-5` and 16 MiB of digits | MiB | {big:.1f} | {small:.1f} | "
              f"{big - small:+.1f} MiB | +{MEMORY_GROWTH} MiB | {'met' if met else '**missed**'} |")
    for line in missed:
        print(f"FAIL: {line}")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
