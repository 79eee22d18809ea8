#!/usr/bin/env python3
"""tempcheck's benchmark: start-up cost against an empty program, throughput
on large inputs against the same source with synchronised streams and against
glibc's scanf, and peak memory. Prints one Markdown table.

    bench/bench.py [--quick] [--start-only] [--program build/default/tempcheck] [--also LABEL=PATH]...

It builds its baselines itself with the C and C++ compilers ($CC, $CXX;
default gcc and g++), makes its inputs in a temporary directory, and needs
hyperfine and GNU time (/usr/bin/time); with valgrind it also counts the
instructions of one start. Every comparison is interleaved: the programs
take turns, so a change in the machine's load hits them alike.
"""

import argparse
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "2024-7-14-3.cpp")
UNSYNC = "std::ios::sync_with_stdio(false);"
MIB = 1 << 20

EMPTY_C = "int main(void) { return 0; }\n"
SCANF_C = r"""#include <stdio.h>
int main(void)
{
    int t = 0;
    (void)scanf("%d", &t);
    fputs(t < 0 ? "\xB5\xCD\xCE\xC2" : "\xD5\xFD\xB3\xA3\xCE\xC2\xB6\xC8", stdout);
    return 0;
}
"""
ANSWERS = {"低温".encode("gbk"): "低温", "正常温度".encode("gbk"): "正常温度"}


def build(workdir, program, also):
    """The programs compared, by name: path."""
    cc, cxx = os.environ.get("CC", "gcc"), os.environ.get("CXX", "g++")
    with open(SOURCE, encoding="utf-8") as f:
        source = f.read()
    if UNSYNC not in source:
        sys.exit(f"bench: {SOURCE} no longer holds '{UNSYNC}'; update the synchronised baseline")
    sources = {"empty C program": ("empty.c", EMPTY_C, cc),
               "synchronised streams": ("synced.cpp", source.replace(UNSYNC, ""), cxx),
               "glibc scanf": ("scanf.c", SCANF_C, cc)}
    programs = {"tempcheck": program, **also}
    for name, (file, text, compiler) in sources.items():
        path = os.path.join(workdir, file)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        std = ["-std=c++17"] if file.endswith(".cpp") else []
        exe = path.rsplit(".", 1)[0]
        subprocess.run([compiler, *std, "-O3", "-DNDEBUG", "-static", path, "-o", exe], check=True)
        programs[name] = exe
    return settle(workdir, programs)


def settle(workdir, programs):
    """Copies of the programs, each written in one go into one directory, as a
    package installs them. How a file came to be in the kernel's page cache
    changes how fast it maps: the program in the build tree has started 13%
    slower than such a copy of the same bytes, measured side by side."""
    os.makedirs(os.path.join(workdir, "run"))
    copies = {}
    for number, (name, path) in enumerate(programs.items()):
        copy = os.path.join(workdir, "run", f"program{number}")
        with open(path, "rb") as f:
            data = f.read()
        with open(copy, "wb") as f:
            f.write(data)
        os.chmod(copy, 0o755)
        copies[name] = copy
    return copies


def instructions(exe, path, workdir):
    """The instructions one run executes, as callgrind counts them: the same
    count however busy the machine is. Empty without valgrind."""
    if not shutil.which("valgrind"):
        return ""
    out = os.path.join(workdir, "callgrind.out")
    with open(path, "rb") as stdin:
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", exe], stdin=stdin,
                             capture_output=True)
    count = re.search(rb"Collected : (\d+)", run.stderr)
    return f"{int(count.group(1)):,}".replace(",", " ") if count else ""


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


def spawn_time(program, path):
    """Wall time of one run, from spawning the process to reaping it."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program], {}, file_actions=actions)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e9


def per_run(programs, path, runs):
    """Median wall time of each program, run in turn `runs` times."""
    times = {name: [] for name in programs}
    order = list(programs.items())
    for i in range(runs):
        for name, exe in order[i % len(order):] + order[:i % len(order)]:  # each goes first in turn
            times[name].append(spawn_time(exe, path))
    return {name: statistics.median(t) for name, t in times.items()}


def command(exe, path, via):
    exe, path = shlex.quote(exe), shlex.quote(path)
    return f"{exe} < {path}" if via == "file" else f"cat {path} | {exe}"


def large(programs, path, via, rounds, workdir):
    """Median wall time of each program on one large input, by hyperfine, one
    run of each program a round."""
    times = {name: [] for name in programs}
    export = os.path.join(workdir, "hyperfine.json")
    for _ in range(rounds):
        cmds = [command(exe, path, via) for exe in programs.values()]
        subprocess.run(["hyperfine", "--style", "none", "--runs", "1", "--export-json", export, *cmds],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export, encoding="utf-8") as f:
            results = json.load(f)["results"]
        for name, result in zip(programs, results):
            times[name].extend(result["times"])
    return {name: statistics.median(t) for name, t in times.items()}


def peak_rss_and_answer(exe, path, via):
    """Peak resident set size in MiB, as GNU time reports it, and the message
    the program wrote, from one run."""
    feeder = subprocess.Popen(["cat", path], stdout=subprocess.PIPE) if via == "pipe" else None
    with open(path, "rb") as f:
        stdin = feeder.stdout if feeder else f
        run = subprocess.run(["/usr/bin/time", "-f", "%M", exe], stdin=stdin, capture_output=True, check=True)
    if feeder:
        feeder.stdout.close()
        feeder.wait()
    kib = int(run.stderr.decode().strip().splitlines()[-1])
    return f"{kib / 1024:.1f}", ANSWERS.get(run.stdout, repr(run.stdout) if run.stdout else "(nothing)")


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    cxx = subprocess.run([os.environ.get("CXX", "g++"), "--version"], capture_output=True, text=True).stdout
    return f"{platform.system()} {platform.release()}, {cpu}, {os.cpu_count()} CPUs, {cxx.splitlines()[0]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs: seconds, not minutes")
    parser.add_argument("--start-only", action="store_true", help="measure start-up only, without the large inputs")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "tempcheck"),
                        help="the tempcheck to measure (default: the default preset's build)")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PATH",
                        help="another build of tempcheck to measure alongside, e.g. 'libc++=build/libcxx/tempcheck'")
    opts = parser.parse_args()
    also = dict(item.split("=", 1) for item in opts.also if "=" in item)
    if len(also) != len(opts.also):
        parser.error("--also takes LABEL=PATH")
    for path in [opts.program, *also.values()]:
        if not os.access(path, os.X_OK):
            sys.exit(f"bench: no program at {path}; build it first (cmake --workflow --preset NAME)")
    also = {label: os.path.abspath(path) for label, path in also.items()}
    sizes = [1 * MIB, 4 * MIB] if opts.quick else [16 * MIB, 256 * MIB]
    runs, rounds = (200, 2) if opts.quick else (2000, 5)

    with tempfile.TemporaryDirectory(prefix="tempcheck-bench-") as workdir:
        programs = build(workdir, os.path.abspath(opts.program), also)
        rows = []
        reading = make_input(workdir, "reading", b"-5", b" ", 0, b"")
        start = per_run(programs, reading, runs)
        empty = start["empty C program"]
        for name, exe in programs.items():
            rows.append([name, "`-5`", "file", f"{start[name] * 1e6:.0f} µs", f"{start[name] / empty:.2f}×",
                         instructions(exe, reading, workdir), "", "", *peak_rss_and_answer(exe, reading, "file")])

        contenders = {name: programs[name] for name in ("tempcheck", *also, "synchronised streams", "glibc scanf")}
        for size in [] if opts.start_only else sizes:
            inputs = [(f"{size // MIB} MiB whitespace, `-5`", make_input(workdir, "ws", b"", b" \t\n ", size, b"-5")),
                      (f"`-`, {size // MIB} MiB digits", make_input(workdir, "digits", b"-", b"1234567890", size, b""))]
            for label, path in inputs:
                megabytes = os.path.getsize(path) / 1e6
                for via in ("file", "pipe"):
                    took = large(contenders, path, via, rounds, workdir)
                    synced = took["synchronised streams"]
                    for name, exe in contenders.items():
                        rows.append([name, label, via, f"{took[name]:.3f} s", "", "", f"{megabytes / took[name]:.0f}",
                                     f"{synced / took[name]:.2f}×", *peak_rss_and_answer(exe, path, via)])

    print(f"machine: {machine()}")
    extra = "".join(f" --also {shlex.quote(item)}" for item in opts.also) + (" --quick" if opts.quick else "")
    extra += " --start-only" if opts.start_only else ""
    print(f"command: bench/bench.py{extra}; {runs} interleaved runs a program for `-5`, "
          f"{rounds} interleaved hyperfine rounds for each large input; medians")
    print()
    header = ["program", "input", "via", "wall (median)", "vs empty", "instructions", "MB/s", "vs synchronised",
              "peak RSS (MiB)", "answer"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
