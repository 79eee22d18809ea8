#!/usr/bin/env python3
"""tempcheck's benchmark: each PROGRAM (default: the linux-x86_64 preset's build) must answer right and is
measured beside baselines built with $CC (default gcc). --check fails on a missed limit: by callgrind's count of
instructions if valgrind is there, else by time, which a busy machine can spoil. Limits by time are the project's
targets, by instructions about 5% over the release's own ratios: to renew them after a change of the program or
the toolchain, run without --check and set each in TARGETS to the new ratio plus 5%, saying why in the commit.
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
sys.dont_write_bytecode = (
    True  # nothing written beside tests/model.py, which holds the answer to `-5`
)
sys.path.insert(0, os.path.join(ROOT, "tests"))
from model import message  # noqa: E402

ENVIRONMENT = {}  # glibc reads each variable at start-up: none, for every run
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
# Each baseline's source, answer to `-5` and linking: the release's, or static where start-up is not measured
BASELINES = {
    "empty program": (
        "int main(void) { return 0; }\n",
        b"",
        ["-static-pie", "-fPIE", "-Wl,-z,relro,-z,now,-z,pack-relative-relocs"],
    ),
    "getc": (GETC_C, b"-", ["-static"]),
}
TARGETS = (
    {  # what each runs, against which baseline, and its limits by instructions and by wall time
        "start-up": ("one run on `-5`, against the empty program", "empty program", 1.11, 1.04),
        "whitespace": (
            "{size} of whitespace, then `-5`, against the getc reader",
            "getc",
            1.07,
            1.15,
        ),
        "digits": ("`-` and {size} of digits, against the getc reader", "getc", 0.93, 1.15),
    }
)
MEMORY_GROWTH = 1.0  # MiB of peak RSS from `-5` to 16 MiB of digits, at most
FAULTS = (
    4  # minor page faults of a start-up beyond the empty program's, at most: they decide its time
)


def build(workdir):
    cc = os.environ.get("CC", "gcc")
    env = {
        **os.environ,
        "PATH": os.environ.get("PATH", os.defpath),
    }  # the system's, where the caller has none
    if not shutil.which(cc, path=env["PATH"]):
        sys.exit(f"bench: the C compiler {cc!r} is not on PATH ({env['PATH']}): set CC or PATH")
    baselines = {name: os.path.join(workdir, name.split()[0]) for name in BASELINES}
    for name, (text, _, link) in BASELINES.items():
        compile_c = [cc, "-O3", "-DNDEBUG", *link, "-x", "c", "-", "-o", baselines[name]]
        if subprocess.run(compile_c, input=text, env=env, text=True).returncode != 0:
            sys.exit(f"bench: {cc} cannot build the {name} (PATH={env['PATH']})")
    return baselines


def settle(workdir, prefix, programs):
    """Copies written at once, evicted and read back: how a file came into the page cache sets how fast it maps."""
    copies = {
        name: os.path.join(workdir, f"{prefix}{number}") for number, name in enumerate(programs)
    }
    for name, copy in copies.items():
        shutil.copy(programs[name], copy)
        with open(copy, "rb") as f:
            os.fsync(f.fileno())
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        spawn(copy, os.devnull)
    return copies


def spawn(program, path):
    files = [
        (os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
    ]
    start = time.perf_counter_ns()
    _, status, usage = os.wait4(
        os.posix_spawn(program, [program], ENVIRONMENT, file_actions=files), 0
    )
    seconds = (time.perf_counter_ns() - start) / 1e9
    if status != 0:
        sys.exit(f"bench: {program} < {path}: exit status {os.waitstatus_to_exitcode(status)}")
    return seconds, usage.ru_minflt


def run(argv, path, expected=None):
    """Standard error of a run under GNU time, ending in its peak RSS in KiB: ours would count Python's."""
    with open(path, "rb") as f:
        done = subprocess.run(
            ["/usr/bin/time", "-f", "%M", *argv], stdin=f, capture_output=True, env=ENVIRONMENT
        )
    if done.returncode != 0 or expected not in (None, done.stdout):
        sys.exit(
            f"bench: {' '.join(argv)} < {path} wrote {done.stdout!r}\n{done.stderr.decode(errors='replace')}"
        )
    return done.stderr.decode(errors="replace")


def measure(programs, baseline, path, timing, runs):
    order = [*programs.items(), (None, baseline)]
    took = {name: [] for name, _ in order}
    shuffled = random.Random(0)
    for _ in range(1 if timing == "instructions" else runs):
        shuffled.shuffle(order)  # so that the machine's other work falls on each alike
        for name, exe in order:
            if timing == "instructions":
                counted = run(
                    ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", exe], path
                )
                took[name].append(int(counted.split("Collected : ")[1].split()[0]))
            else:
                took[name].append(spawn(exe, path)[0])
    show = "{:,}".format if timing == "instructions" else lambda seconds: f"{seconds * 1e3:.2f} ms"
    return {
        name: (
            show(statistics.median(took[name])),
            show(statistics.median(took[None])),
            statistics.median([mine / base for mine, base in zip(took[name], took[None])]),
        )
        for name in programs
    }


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "programs",
        nargs="*",
        metavar="PROGRAM",
        default=[os.path.relpath(os.path.join(ROOT, "build", "linux-x86_64", "tempcheck"))],
    )
    parser.add_argument("--check", action="store_true", help="fail if a target is missed")
    parser.add_argument(
        "--size", type=int, default=16, metavar="MIB", help="large timed inputs' MiB (default 16)"
    )
    opts = parser.parse_args()
    for path in [*opts.programs, "/usr/bin/time"]:
        if not os.access(path, os.X_OK):
            sys.exit(
                f"bench: no program at {path}: build it (cmake --workflow --preset NAME) or install GNU time"
            )
    sizes = (
        {"instructions": MIB} if shutil.which("valgrind") else {}
    )  # enough to count what each byte costs
    if not opts.check or not sizes:
        sizes["wall time"] = MIB if opts.check else opts.size * MIB
    runs = {
        "start-up": 300 if opts.check else 2000,
        "whitespace": 9,
        "digits": 9,
    }  # steady medians in seconds
    os.sched_setaffinity(
        0, {max(os.sched_getaffinity(0))}
    )  # or a run may start with others' caches
    with tempfile.TemporaryDirectory(prefix="tempcheck-bench-") as workdir:
        programs = settle(
            workdir, "program", {path: os.path.abspath(path) for path in opts.programs}
        )
        baselines = settle(workdir, "baseline", build(workdir))
        inputs = {size: {} for size in {*sizes.values(), MIB, 16 * MIB}}
        for size, files in inputs.items():
            for target, content in {
                "start-up": b"-5",
                "whitespace": b" \t\n " * (size // 4) + b"-5",
                "digits": b"-" + (b"1234567890" * (size // 10 + 1))[:size],
            }.items():
                files[target] = os.path.join(workdir, f"{target}{size}")
                pathlib.Path(files[target]).write_bytes(content)
        for name, (_, out, _) in BASELINES.items():
            for path in inputs[MIB].values():
                run([baselines[name]], path, out)
        rows = {name: [] for name in programs}
        for timing, size in sizes.items():
            for target, (what, against, by_count, by_time) in TARGETS.items():
                limit = by_count if timing == "instructions" else by_time
                figures = measure(
                    programs, baselines[against], inputs[size][target], timing, runs[target]
                )
                for name, (mine, base, ratio) in figures.items():
                    rows[name].append(
                        (
                            target,
                            what.format(size=f"{size // MIB} MiB"),
                            timing,
                            [mine, base, f"{ratio:.2f}×", f"{limit:.2f}×"],
                            ratio <= limit,
                        )
                    )
        empty = statistics.median(
            spawn(baselines["empty program"], inputs[MIB]["start-up"])[1] for _ in range(21)
        )
        for name, exe in programs.items():
            faults = statistics.median(spawn(exe, inputs[MIB]["start-up"])[1] for _ in range(21))
            rows[name].append(
                (
                    "start-up",
                    TARGETS["start-up"][0],
                    "minor page faults",
                    [f"{faults:g}", f"{empty:g}", f"{faults - empty:+g}", f"+{FAULTS}"],
                    faults - empty <= FAULTS,
                )
            )
            small, *_, big = [
                int(run([exe], path, message(b"-5")).split()[-1]) / 1024
                for path in [*inputs[MIB].values(), inputs[16 * MIB]["digits"]]
            ]
            rows[name].append(
                (
                    "memory",
                    "peak RSS, `-5` and 16 MiB of digits",
                    "MiB",
                    [
                        f"{big:.1f}",
                        f"{small:.1f}",
                        f"{big - small:+.1f} MiB",
                        f"+{MEMORY_GROWTH} MiB",
                    ],
                    big - small <= MEMORY_GROWTH,
                )
            )
    print(
        "| program | target | by | figure | against | ratio | limit | |\n|---|---|---|---|---|---|---|---|"
    )
    table = [(name, *row) for name in programs for row in rows[name]]
    for name, target, what, by, cells, met in table:
        print(
            f"| {name} | {target}: {what} | {by} | {' | '.join(cells)} | {'met' if met else '**missed**'} |"
        )
    missed = [
        f"FAIL: {name}: {target} ({by}) {cells[2]}, limit {cells[3]}"
        for name, target, _, by, cells, met in table
        if opts.check and not met
    ]
    sys.stdout.writelines(f"{line}\n" for line in missed)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
