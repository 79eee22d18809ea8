#!/usr/bin/env python3
"""tempcheck's benchmark: each PROGRAM (default: the linux-x86_64 preset's build) must answer right,
and is measured beside two baselines built with $CC (default gcc): an empty C program linked as the
linux-x86_64 release is, and a C program that reads the input by the same rules with getc. A
start-up is measured by the processor time that the kernel counts for it, in paired runs, which the
machine's other work leaves alike; a large input by callgrind's count of instructions. --check
fails where a program misses one of the project's goals, GOALS."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
sys.dont_write_bytecode = True  # nothing written beside tests/model.py
sys.path.insert(0, os.path.join(ROOT, "tests"))
from model import BY_NAME  # noqa: E402

GETC_C = r"""#include <stdio.h>
int main(void) {
    int c, negative, nonzero = 0;
    while ((c = getc(stdin)) == ' ' || (c >= '\t' && c <= '\r'))
        ;
    negative = c == '-';
    if (c == '-' || c == '+')
        c = getc(stdin);
    for (; c >= '0' && c <= '9'; c = getc(stdin))
        nonzero |= c != '0';
    putchar(negative && nonzero ? '-' : '+');
    return 0;
}
"""
BASELINES = {  # each baseline's source and link: the release's, or static where no start-up counts
    "empty program": (
        "int main(void) { return 0; }",
        ["-static-pie", "-fPIE", "-Wl,-z,relro,-z,now,-z,pack-relative-relocs"],
    ),
    "getc reader": (GETC_C, ["-static"]),
}
GOALS = {  # each goal's input, the baseline it is measured against, and its most
    "start-up": (b"-5", "empty program", 1.04),
    "whitespace": (b" \t\n " * (MIB // 4) + b"-5", "getc reader", 1.15),
    "digits": (b"-" + b"1234567890" * (MIB // 10), "getc reader", 1.15),
}
FAULTS = 4  # minor page faults of a start-up beyond the empty program's, at most
GROWTH = 1.0  # MiB of peak RSS from `-5` to 16 MiB of digits, at most
RUNS = 2000  # pairs of start-ups, enough for a steady median


def build(workdir):
    cc = os.environ.get("CC", "gcc")
    built = {}
    for name, (source, link) in BASELINES.items():
        built[name] = os.path.join(workdir, name.split()[0])
        command = [cc, "-O3", "-DNDEBUG", *link, "-x", "c", "-", "-o", built[name]]
        if subprocess.run(command, input=source, text=True).returncode != 0:
            sys.exit(f"bench: {cc} cannot build the {name}: set CC to a C compiler")
    return built


def settle(workdir, prefix, programs):
    """Copies written at once, evicted and read back: how a file came into the page cache sets how
    fast it maps."""
    copies = {}
    for number, (name, path) in enumerate(programs.items()):
        copies[name] = shutil.copy(path, os.path.join(workdir, f"{prefix}{number}"))
        with open(copies[name], "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        start(copies[name], os.devnull)
    return copies


def start(program, path):
    """A run on the file `path`, with no environment and its output thrown away: the processor time
    in seconds and the minor page faults that the kernel counts for it."""
    files = [
        (os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
    ]
    _, status, usage = os.wait4(os.posix_spawn(program, [program], {}, file_actions=files), 0)
    if status != 0:
        sys.exit(f"bench: {program} < {path}: exit status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt


def run(command, path):
    """Standard output and error of a run on the file `path`, which must succeed."""
    with open(path, "rb") as f:
        done = subprocess.run(command, stdin=f, capture_output=True, env={})
    if done.returncode != 0:
        sys.exit(f"bench: {' '.join(command)} < {path}: {done.stderr.decode(errors='replace')}")
    return done.stdout, done.stderr.decode()


def peak(program, path):
    """Peak RSS in MiB, as GNU time reads it: the kernel's count of a child would take in Python's."""
    return int(run(["/usr/bin/time", "-f", "%M", program], path)[1].split()[-1]) / 1024


def startups(program, baseline, path):
    """The median processor times of RUNS start-ups of each, and the median of the ratios of each
    pair, run in a shuffled order so that other work falls on both alike."""
    mine, theirs, ratios = [], [], []
    shuffled = random.Random(0)
    for _ in range(RUNS):
        pair = [program, baseline]
        shuffled.shuffle(pair)
        took = {exe: start(exe, path)[0] for exe in pair}
        mine.append(took[program])
        theirs.append(took[baseline])
        ratios.append(took[program] / took[baseline])
    return (
        f"{statistics.median(mine) * 1e6:.0f} µs",
        f"{statistics.median(theirs) * 1e6:.0f} µs",
        statistics.median(ratios),
    )


def instructions(program, baseline, path):
    counts = []
    for exe in program, baseline:
        said = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", exe], path)[1]
        counts.append(int(said.split("Collected : ")[1].split()[0]))
    return f"{counts[0]:,}", f"{counts[1]:,}", counts[0] / counts[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    default = os.path.relpath(os.path.join(ROOT, "build", "linux-x86_64", "tempcheck"))
    parser.add_argument("programs", nargs="*", metavar="PROGRAM", default=[default])
    parser.add_argument("--check", action="store_true", help="fail where a goal is missed")
    opts = parser.parse_args()
    for tool in [*opts.programs, shutil.which("valgrind"), "/usr/bin/time"]:
        if not tool or not os.access(tool, os.X_OK):
            sys.exit(
                f"bench: no {tool or 'valgrind'}: build the program, or install valgrind and GNU time"
            )
    low = BY_NAME["low"].gbk  # the answer to every input here, each below zero
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # or a run may start in others' caches
    rows = []
    with tempfile.TemporaryDirectory(prefix="tempcheck-bench-") as workdir:
        programs = settle(workdir, "program", {path: path for path in opts.programs})
        baselines = settle(workdir, "baseline", build(workdir))
        path = {name: os.path.join(workdir, name) for name in [*GOALS, "memory"]}
        for name, (content, _, _) in GOALS.items():
            with open(path[name], "wb") as f:
                f.write(content)
        with open(path["memory"], "wb") as f:
            f.write(b"-" + b"7" * (16 * MIB))
        for name, exe in programs.items():
            for goal, (content, against, most) in GOALS.items():
                if run([exe], path[goal])[0] != low:
                    sys.exit(f"bench: {name} does not answer {goal}'s input with {low!r}")
                measure = startups if goal == "start-up" else instructions
                figure, base, ratio = measure(exe, baselines[against], path[goal])
                by = "processor time" if goal == "start-up" else "instructions"
                rows.append(
                    (
                        name,
                        f"{goal}, {len(content):,} bytes, against the {against}",
                        by,
                        figure,
                        base,
                        f"{ratio:.2f}×",
                        f"{most:.2f}×",
                        ratio <= most,
                    )
                )
            faults = statistics.median(start(exe, path["start-up"])[1] for _ in range(21))
            empty = statistics.median(
                start(baselines["empty program"], path["start-up"])[1] for _ in range(21)
            )
            rows.append(
                (
                    name,
                    "start-up",
                    "minor page faults",
                    f"{faults:g}",
                    f"{empty:g}",
                    f"{faults - empty:+g}",
                    f"+{FAULTS}",
                    faults - empty <= FAULTS,
                )
            )
            small, big = peak(exe, path["start-up"]), peak(exe, path["memory"])
            rows.append(
                (
                    name,
                    "16 MiB of digits against `-5`",
                    "peak RSS, MiB",
                    f"{big:.1f}",
                    f"{small:.1f}",
                    f"{big - small:+.1f}",
                    f"+{GROWTH}",
                    big - small <= GROWTH,
                )
            )
    print(
        "| program | goal | by | figure | against | ratio | most | |\n|---|---|---|---|---|---|---|---|"
    )
    missed = []
    for *cells, met in rows:
        print(f"| {' | '.join(cells)} | {'met' if met else '**missed**'} |")
        if not met:
            missed.append(
                f"FAIL: {cells[0]}: {cells[1]}, by {cells[2]}: {cells[5]}, most {cells[6]}"
            )
    if opts.check:
        print("\n".join(missed) or "every goal met")
    sys.exit(1 if opts.check and missed else 0)


if __name__ == "__main__":
    main()
