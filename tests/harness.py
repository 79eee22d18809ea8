"""What the test scripts share: the command line, running the program and
judging a run, the case table; CTest reads 0 passed, 1 failed, 77 skipped."""

import ast
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from model import LOW, NORMAL

HERE = os.path.dirname(os.path.abspath(__file__))
SHOWN = 10  # failures printed in full
TIMEOUT = 120  # seconds for one run; generous for valgrind, Wine and qemu
MESSAGES = {"low": LOW, "normal": NORMAL}
NAMES = {LOW: "low", NORMAL: "normal"}


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def parse(parser):
    """(opts, program): the script's arguments, parsed by `parser`, and the
    command after "--" that starts tempcheck (behind valgrind or an emulator)."""
    at = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    return parser.parse_args(sys.argv[1:at]), sys.argv[at + 1:]


def run(program, data, file=False, **popen):
    """Runs the program with `data` as its standard input: in a file where
    `file`, the result keeping as `left` where the run left it; else on a pipe,
    filled before the program starts (waking it once) where `data` surely fits."""
    if file:
        with tempfile.TemporaryFile() as held:
            held.write(data)
            held.seek(0)
            result = subprocess.run(program, stdin=held, capture_output=True, timeout=TIMEOUT, **popen)
            result.left = os.lseek(held.fileno(), 0, os.SEEK_CUR)
        return result
    if data is None or "stdin" in popen or len(data) > 4096:  # a page, the least that a pipe holds
        return subprocess.run(program, input=data, capture_output=True, timeout=TIMEOUT, **popen)
    reader, writer = os.pipe()
    os.write(writer, data)
    os.close(writer)
    with open(reader, "rb") as stdin:
        return subprocess.run(program, stdin=stdin, capture_output=True, timeout=TIMEOUT, **popen)


def shown(data, limit=200):
    return repr(data) if len(data) <= limit else f"{data[:limit]!r}... ({len(data)} bytes)"


def verdict(result, out, status=0, err=b"", left=None):
    """What is wrong with a finished run, or None: `err` may be a pattern that
    stderr must match in full, and `left` is where its input file must be."""
    expected, got = (NAMES.get(answer) or shown(answer) for answer in (out, result.stdout))
    wrong = [f"stdout: expected {expected}, got {got}"] if result.stdout != out else []
    if not (err.fullmatch(result.stderr) if isinstance(err, re.Pattern) else result.stderr == err):
        wrong.append(f"stderr: expected {getattr(err, 'pattern', err)!r}, got {shown(result.stderr)}")
    if result.returncode != status:
        wrong.append(f"exit status: expected {status}, got {result.returncode}")
    if left is not None and result.left != left:
        wrong.append(f"input file left at byte {result.left}, expected at byte {left}")
    return "; ".join(wrong) or None


def check_one(program, case):
    """The failure line for a case (input, expected stdout, label), or None;
    with a fourth item, `left`, the input is a file the run must leave there."""
    data, out, label, left = case if len(case) == 4 else (*case, None)
    try:
        wrong = verdict(run(program, data, file=left is not None), out, left=left)
    except subprocess.TimeoutExpired:
        wrong = f"no answer within {TIMEOUT} s"
    return f"FAIL {label}: input {shown(data)}: {wrong}" if wrong else None


def check_all(program, inputs):
    """Runs the cases of check_one on a worker process for each processor, at
    most CTEST_PARALLEL_LEVEL; prints the first failures, in order; counts all."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    level = os.environ.get("CTEST_PARALLEL_LEVEL", "")
    workers = min(cores, int(level) if level.isdigit() and int(level) > 0 else cores, len(inputs)) or 1
    try:
        pool = concurrent.futures.ProcessPoolExecutor(workers)
    except OSError as error:  # no POSIX semaphores, as in a chroot without /dev/shm
        print(f"no worker processes here ({error}): running in threads")
        pool = concurrent.futures.ThreadPoolExecutor(workers)
    with pool:  # several chunks for each worker, so that none is left with the slow end of the list
        size = max(1, min(200, len(inputs) // (workers * 4)))
        failures = [f for f in pool.map(check_one, [program] * len(inputs), inputs, chunksize=size) if f]
    for failure in failures[:SHOWN]:
        print(failure)
    if len(failures) > SHOWN:
        print(f"... and {len(failures) - SHOWN} more failures")
    return len(failures)


def read_cases(path):
    """The case table: (input, expected stdout, "file:line") for each case. A
    case is its message, then its input as one or more quoted byte strings,
    each repeated COUNT times where "*COUNT" follows it, then why it is there."""
    case_line = re.compile(r'^(\w+)\s+((?:"(?:[^"\\]|\\.)*"(?:\*\d+)?\s*)+)(.*)$')
    piece = re.compile(r'("(?:[^"\\]|\\.)*")(?:\*(\d+))?')
    cases = []
    with open(path, encoding="ascii") as table:
        for number, line in enumerate(table, 1):
            match = case_line.match(line.strip())
            if match and match.group(1) in MESSAGES:
                data = b"".join(ast.literal_eval("b" + text) * int(count or 1)
                                for text, count in piece.findall(match.group(2)))
                cases.append((data, MESSAGES[match.group(1)], f"{os.path.basename(path)}:{number}"))
            elif line.strip() and not line.lstrip().startswith("#"):
                sys.exit(f"{path}:{number}: not a case: {line.strip()}")
    return cases


def report(wrong, success):
    """Prints each problem, or the success line; True if there was none."""
    print("\n".join(f"FAIL: {line}" for line in wrong) or success)
    return not wrong
