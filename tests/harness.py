"""What the test scripts share: running the program, judging a run, the case
table, each script's modes and their usage, and the exit statuses that CTest
reads (0 passed, 1 failed, 77 skipped, with the reason printed; a build that
makes a package takes a skip for a failure).
"""

import argparse
import ast
import concurrent.futures
import inspect
import itertools
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from model import LOW, NORMAL  # noqa: E402

SKIP = 77
SHOWN = 10  # failures printed in full
TIMEOUT = 120  # seconds for one run; generous for valgrind, Wine and qemu
MESSAGES = {"low": LOW, "normal": NORMAL}


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def script(doc):
    """A script's argument parser, described by its docstring, and the
    subparsers that `mode` adds its modes to."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    return parser, parser.add_subparsers(dest="mode", required=True, metavar="MODE")


def mode(modes, check, runs=False, name=None):
    """Adds `check` as a mode, the test of the same name, with its docstring
    as the mode's help. `runs`: it runs tempcheck, whose command comes after
    "--" and reaches the check as its first argument."""
    doc = inspect.getdoc(check)
    summary = doc.split("\n\n")[0].replace("\n", " ").replace("%", "%%")  # argparse formats help with %
    sub = modes.add_parser(name or check.__name__, help=summary, description=doc,
                           formatter_class=argparse.RawDescriptionHelpFormatter)
    sub.set_defaults(check=check, runs=runs)
    return sub


def main(parser, modes):
    """Parses the command line, the script's own arguments and the command
    after "--" that starts tempcheck (the executable, behind an emulator or
    valgrind where one is used), runs the mode's check and exits with its
    verdict. --help ends with the usage of each mode, as its parser has it."""
    for sub in modes.choices.values():
        if sub.get_default("runs"):
            sub.usage = sub.format_usage().strip()[len("usage: "):] + " -- PROGRAM..."
    parser.epilog = "usage of each mode:\n" + "\n".join(
        "  " + sub.format_usage().strip()[len("usage: "):] for sub in modes.choices.values())
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    opts, program = parser.parse_args(argv[:split]), argv[split + 1:]
    if opts.runs and not program:
        parser.error(f"{opts.mode}: no program given after --")
    if not opts.runs and program:
        parser.error(f"{opts.mode} runs no program")
    passed = opts.check(program, opts) if opts.runs else opts.check(opts)
    sys.exit(0 if passed else 1)


def pipe_holding(data):
    """A pipe's reading end that holds all of `data` and no writer, or None
    where the pipe cannot take that much without a reader."""
    reader, writer = os.pipe()
    try:
        import fcntl  # POSIX only

        holds = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)
    except (ImportError, AttributeError, OSError):
        holds = 4096  # a page, the least that a pipe holds
    if len(data) <= holds:
        os.write(writer, data)
    os.close(writer)
    if len(data) <= holds:
        return reader
    os.close(reader)
    return None


def run(program, data, **popen):
    """Runs the program with `data` on a pipe as its standard input: written
    before the program starts, in one go, where the pipe holds it all, since
    a pipe fed as the program reads wakes it for each small write."""
    reader = pipe_holding(data) if data is not None and "stdin" not in popen else None
    if reader is None:
        return subprocess.run(list(program), input=data, capture_output=True, timeout=TIMEOUT, **popen)
    try:
        return subprocess.run(list(program), stdin=reader, capture_output=True, timeout=TIMEOUT, **popen)
    finally:
        os.close(reader)


def shown(data, limit=400):
    text = repr(data)
    return text if len(text) <= limit else f"{text[:limit]}... ({len(data)} bytes)"


def verdict(result, out, status=0, err=b""):
    """What is wrong with a finished run, or None. `err` may be a compiled
    pattern that standard error must match in full."""
    wrong = []
    if result.stdout != out:
        wrong.append(f"stdout {shown(result.stdout)}, expected {out!r}")
    if isinstance(err, re.Pattern):
        if not err.fullmatch(result.stderr):
            wrong.append(f"stderr {shown(result.stderr)}, expected to match {err.pattern!r}")
    elif result.stderr != err:
        wrong.append(f"stderr {shown(result.stderr)}, expected {err!r}")
    if result.returncode != status:
        wrong.append(f"exit status {result.returncode}, expected {status}")
    return "; ".join(wrong) or None


def check_one(program, case):
    """The failure line for one (input, expected stdout, label), or None."""
    data, out, label = case
    try:
        wrong = verdict(run(program, data), out)
    except subprocess.TimeoutExpired:
        wrong = f"no answer within {TIMEOUT} s"
    return f"FAIL {label}: input {data!r}: {wrong}" if wrong else None


def check_chunk(program, cases):
    return [failure for failure in (check_one(program, case) for case in cases) if failure]


def parallel():
    """How many programs to run at once: one for each processor that this
    process may use, and no more than CTEST_PARALLEL_LEVEL, which also sets
    how many tests CTest runs at once."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    level = os.environ.get("CTEST_PARALLEL_LEVEL", "")
    return min(cores, int(level)) if level.isdigit() and int(level) > 0 else cores


def check_all(program, inputs):
    """Runs every (input, expected stdout, label), spread over parallel()
    worker processes, since starting a program costs the interpreter more
    than the program; prints the first failures, in the order of `inputs`,
    and counts them all."""
    inputs = list(inputs)
    workers = parallel()
    # Small chunks, several for each worker, so that none is left with the
    # slow end of the list.
    size = max(1, min(200, len(inputs) // (workers * 4)))
    chunks = [inputs[at:at + size] for at in range(0, len(inputs), size)]
    workers = min(workers, len(chunks) or 1)
    try:
        pool = concurrent.futures.ProcessPoolExecutor(workers)
    except OSError as error:  # no POSIX semaphores, as in a chroot without /dev/shm
        print(f"no worker processes here ({error}): running in threads")
        pool = concurrent.futures.ThreadPoolExecutor(workers)
    with pool:
        failures = [f for found in pool.map(check_chunk, itertools.repeat(list(program)), chunks) for f in found]
    for failure in failures[:SHOWN]:
        print(failure)
    if len(failures) > SHOWN:
        print(f"... and {len(failures) - SHOWN} more failures")
    return len(failures)


# A case: its message, then its input as one or more quoted byte strings,
# each repeated COUNT times where "*COUNT" follows it, then why it is there.
CASE_LINE = re.compile(r'^(\w+)\s+((?:"(?:[^"\\]|\\.)*"(?:\*\d+)?\s*)+)(.*)$')
PIECE = re.compile(r'("(?:[^"\\]|\\.)*")(?:\*(\d+))?')


def read_cases(path):
    """The case table: (input, expected stdout, "file:line") for each case."""
    cases = []
    with open(path, encoding="ascii") as table:
        for number, line in enumerate(table, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = CASE_LINE.match(line)
            if not match or match.group(1) not in MESSAGES:
                sys.exit(f"{path}:{number}: not a case: {line}")
            data = b"".join(ast.literal_eval("b" + text) * int(count or 1)
                            for text, count in PIECE.findall(match.group(2)))
            cases.append((data, MESSAGES[match.group(1)], f"{os.path.basename(path)}:{number}"))
    return cases


def copyright_line(license_text):
    """LICENSE's copyright line, the years and holder in it, and the holder."""
    match = re.search(r"^(Copyright \(c\) (([\d, -]+) (.+)))$", license_text, re.MULTILINE)
    return match.group(1), match.group(2), match.group(4)


def report(wrong, success):
    """Prints each problem, or the success line; True if there was none."""
    for line in wrong:
        print(f"FAIL: {line}")
    if not wrong:
        print(success)
    return not wrong

