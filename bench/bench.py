#!/usr/bin/env python3
"""tempcheck's benchmark: each PROGRAM (default: the linux-x86_64 preset's build) must answer right,
and is measured beside two baselines built with $CC (default gcc): an empty C program linked as the
linux-x86_64 release is, and a C program that reads the input by the same rules with getc. --check
fails where a program misses a goal in GOALS. A start-up is measured by the processor time that the
kernel counts for it, in paired runs, which other work on the machine leaves alike; a large input
by callgrind's count of instructions where valgrind is installed, else by processor time too."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
sys.dont_write_bytecode = True  # nothing written beside tests/model.py
sys.path.insert(0, os.path.join(ROOT, "tests"))
from model import BY_NAME  # noqa: E402

EMPTY_C = "int main(void) { return 0; }\n"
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
RELEASE_LINK = ["-static-pie", "-fPIE", "-Wl,-z,relro,-z,now,-z,pack-relative-relocs"]
# What each goal runs, against which baseline, and its most: the project's goals, and no tighter.
GOALS = {
    "start-up": ("one run on `-5`", "empty program", 1.04),
    "whitespace": ("{size} of whitespace, then `-5`", "getc reader", 1.15),
    "digits": ("`-` and {size} of digits", "getc reader", 1.15),
}
FAULTS = 4  # minor page faults of a start-up beyond the empty program's, at most
MEMORY_GROWTH = 1.0  # MiB of peak RSS from `-5` to 16 MiB of digits, at most
ENVIRONMENT = {}  # glibc reads each variable at start-up: none, for every run


def build(workdir):
    cc = os.environ.get("CC", "gcc")
    env = {**os.environ, "PATH": os.environ.get("PATH", os.defpath)}
    if not shutil.which(cc, path=env["PATH"]):
        sys.exit(f"bench: the C compiler {cc!r} is not on PATH ({env['PATH']}): set CC or PATH")
    baselines = {}
    for name, source, link in [
        ("empty program", EMPTY_C, RELEASE_LINK),
        ("getc reader", GETC_C, ["-static"]),
    ]:
        baselines[name] = os.path.join(workdir, name.split()[0])
        command = [cc, "-O3", "-DNDEBUG", *link, "-x", "c", "-", "-o", baselines[name]]
        if subprocess.run(command, input=source, env=env, text=True).returncode != 0:
            sys.exit(f"bench: {cc} cannot build the {name}")
    return baselines


def settle(workdir, prefix, programs):
    """Copies written at once, evicted and read back: how a file came into the page cache sets how
    fast it maps."""
    copies = {}
    for number, (name, path) in enumerate(programs.items()):
        copies[name] = shutil.copy(path, os.path.join(workdir, f"{prefix}{number}"))
        with open(copies[name], "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        spawn(copies[name], os.devnull)
    return copies


def spawn(program, path):
    """A run of `program` on the file `path`, its output thrown away: its wall time and processor
    time in seconds, and its minor page faults."""
    files = [
        (os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
    ]
    start = time.perf_counter()
    _, status, usage = os.wait4(
        os.posix_spawn(program, [program], ENVIRONMENT, file_actions=files), 0
    )
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"bench: {program} < {path}: exit status {os.waitstatus_to_exitcode(status)}")
    return {
        "wall time": wall,
        "processor time": usage.ru_utime + usage.ru_stime,
        "faults": usage.ru_minflt,
    }


def answers(program, path, expected):
    with open(path, "rb") as f:
        done = subprocess.run([program], stdin=f, capture_output=True, env=ENVIRONMENT)
    if done.returncode != 0 or done.stdout != expected:
        sys.exit(f"bench: {program} < {path}: status {done.returncode}, wrote {done.stdout[:64]!r}")


def peak_rss(program, path):
    """Peak RSS in MiB, as GNU time reads it: the kernel's own count would take in Python's."""
    with open(path, "rb") as f:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", program], stdin=f, capture_output=True)
    return int(done.stderr.split()[-1]) / 1024


def instructions(program, path):
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program],
        stdin=open(path, "rb"),
        capture_output=True,
        env=ENVIRONMENT,
    )
    return int(done.stderr.decode().split("Collected : ")[1].split()[0])


def ratio(program, baseline, path, by, runs):
    """The median of the ratios of paired runs, each pair in a shuffled order, so that the
    machine's other work falls on both alike; and the median figures."""
    mine, theirs, ratios = [], [], []
    shuffled = random.Random(0)
    for _ in range(runs):
        pair = [program, baseline]
        shuffled.shuffle(pair)
        took = {}
        for exe in pair:
            took[exe] = instructions(exe, path) if by == "instructions" else spawn(exe, path)[by]
        mine.append(took[program])
        theirs.append(took[baseline])
        ratios.append(took[program] / took[baseline])
    return statistics.median(mine), statistics.median(theirs), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    default = os.path.relpath(os.path.join(ROOT, "build", "linux-x86_64", "tempcheck"))
    parser.add_argument("programs", nargs="*", metavar="PROGRAM", default=[default])
    parser.add_argument("--check", action="store_true", help="fail where a goal is missed")
    parser.add_argument("--size", type=int, default=16, metavar="MIB", help="large inputs' size")
    opts = parser.parse_args()
    for path in opts.programs:
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: no program at {path}: build it (cmake --workflow --preset NAME)")
    by = "instructions" if shutil.which("valgrind") else "processor time"
    size = MIB if by == "instructions" else opts.size * MIB
    low = BY_NAME["low"].gbk  # the answer to every input here, each below zero
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # or a run may start in others' caches
    rows = []
    with tempfile.TemporaryDirectory(prefix="tempcheck-bench-") as workdir:
        programs = settle(workdir, "program", {path: path for path in opts.programs})
        baselines = settle(workdir, "baseline", build(workdir))
        inputs = {
            "start-up": b"-5",
            "whitespace": b" \t\n " * (size // 4) + b"-5",
            "digits": b"-" + (b"1234567890" * (size // 10 + 1))[:size],
            "memory": b"-" + b"7" * (16 * MIB),
        }
        for name, content in inputs.items():
            with open(os.path.join(workdir, name), "wb") as f:
                f.write(content)
        path = {name: os.path.join(workdir, name) for name in inputs}
        empty_faults = statistics.median(
            spawn(baselines["empty program"], path["start-up"])["faults"] for _ in range(21)
        )
        for name, exe in programs.items():
            for goal, (what, against, most) in GOALS.items():
                answers(exe, path[goal], low)
                measure = "processor time" if goal == "start-up" else by
                runs = 2000 if goal == "start-up" else 1 if measure == "instructions" else 9
                figure, base, got = ratio(exe, baselines[against], path[goal], measure, runs)
                what = what.format(size=f"{size // MIB} MiB")
                rows.append(
                    (
                        name,
                        f"{goal}: {what}, against the {against}",
                        measure,
                        f"{figure:,}" if measure == "instructions" else f"{figure * 1e6:,.1f} µs",
                        f"{base:,}" if measure == "instructions" else f"{base * 1e6:,.1f} µs",
                        f"{got:.2f}×",
                        f"{most:.2f}×",
                        got <= most,
                    )
                )
            faults = statistics.median(spawn(exe, path["start-up"])["faults"] for _ in range(21))
            rows.append(
                (
                    name,
                    "start-up: one run on `-5`",
                    "minor page faults",
                    f"{faults:g}",
                    f"{empty_faults:g}",
                    f"{faults - empty_faults:+g}",
                    f"+{FAULTS}",
                    faults - empty_faults <= FAULTS,
                )
            )
            small, big = peak_rss(exe, path["start-up"]), peak_rss(exe, path["memory"])
            rows.append(
                (
                    name,
                    "memory: peak RSS, 16 MiB of digits against `-5`",
                    "MiB",
                    f"{big:.1f}",
                    f"{small:.1f}",
                    f"{big - small:+.1f}",
                    f"+{MEMORY_GROWTH}",
                    big - small <= MEMORY_GROWTH,
                )
            )
    print("| program | goal | by | figure | against | ratio | most | |")
    print("|---|---|---|---|---|---|---|---|")
    missed = []
    for *cells, met in rows:
        print(f"| {' | '.join(cells)} | {'met' if met else '**missed**'} |")
        if not met:
            missed.append(f"FAIL: {cells[0]}: {cells[1]} ({cells[2]}) {cells[5]}, most {cells[6]}")
    if opts.check:
        print("\n".join(missed) or "every goal met")
    sys.exit(1 if opts.check and missed else 0)


if __name__ == "__main__":
    main()
