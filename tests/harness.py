"""What the test scripts share: running and judging tempcheck, the case table; CTest reads 77 as skipped."""

import ast
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from model import LOW, NORMAL

SHOWN = 10  # failures printed in full
TIMEOUT = 120  # seconds for one run; generous for valgrind, Wine and qemu
MESSAGES = {"low": LOW, "normal": NORMAL}


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def parse(parser):
    """(opts, program): the arguments before "--", parsed, and the command after it that starts tempcheck."""
    at = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    return parser.parse_args(sys.argv[1:at]), sys.argv[at + 1 :]


def shown(data, limit=200):
    return repr(data) if len(data) <= limit else f"{data[:limit]!r}... ({len(data)} bytes)"


def verdict(result, out, status=0, err=b"", left=None):
    """What is wrong with a run, or None: `err` may be a pattern for all of stderr, `left` where its file is."""
    expected, got = (
        {LOW: "low", NORMAL: "normal"}.get(text) or shown(text) for text in (out, result.stdout)
    )
    err_ok = err.fullmatch(result.stderr) if isinstance(err, re.Pattern) else result.stderr == err
    at = getattr(result, "left", left)
    return (
        "; ".join(
            problem
            for bad, problem in (
                (result.stdout != out, f"stdout: expected {expected}, got {got}"),
                (
                    not err_ok,
                    f"stderr: expected {getattr(err, 'pattern', err)!r}, got {shown(result.stderr)}",
                ),
                (
                    result.returncode != status,
                    f"exit status: expected {status}, got {result.returncode}",
                ),
                (at != left, f"input file left at byte {at}, expected at byte {left}"),
            )
            if bad
        )
        or None
    )


def check_one(program, case):
    """The failure line for a case (input, expected stdout, label, perhaps where its file is left), or None."""
    data, out, label, left = case if len(case) == 4 else (*case, None)
    try:
        if left is not None:
            with tempfile.TemporaryFile() as held:
                os.pwrite(held.fileno(), data, 0)
                result = subprocess.run(program, stdin=held, capture_output=True, timeout=TIMEOUT)
                result.left = os.lseek(held.fileno(), 0, os.SEEK_CUR)
        elif len(data) > 4096:  # a page, the least that a pipe holds
            result = subprocess.run(program, input=data, capture_output=True, timeout=TIMEOUT)
        else:
            reader, writer = os.pipe()  # filled before the program starts, so that it wakes once
            os.write(writer, data)
            os.close(writer)
            with open(reader, "rb") as stdin:
                result = subprocess.run(program, stdin=stdin, capture_output=True, timeout=TIMEOUT)
        wrong = verdict(result, out, left=left)
    except subprocess.TimeoutExpired:
        wrong = f"no answer within {TIMEOUT} s"
    return f"FAIL {label}: input {shown(data)}: {wrong}" if wrong else None


def check_all(program, inputs):
    """How many cases fail check_one, printing the first: a worker per processor, at most CTEST_PARALLEL_LEVEL."""
    cores = (
        len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    )
    level = os.environ.get("CTEST_PARALLEL_LEVEL", "")
    workers = (
        min(cores, int(level) if level.isdigit() and int(level) > 0 else cores, len(inputs)) or 1
    )
    with concurrent.futures.ProcessPoolExecutor(workers) as pool:
        size = max(
            1, min(200, len(inputs) // (workers * 4))
        )  # several a worker: none gets all the slow end
        failures = [
            f for f in pool.map(check_one, [program] * len(inputs), inputs, chunksize=size) if f
        ]
    more = [f"... and {len(failures) - SHOWN} more failures"] if len(failures) > SHOWN else []
    for failure in failures[:SHOWN] + more:
        print(failure)
    return len(failures)


def read_cases(path):
    """The case table: (input, expected stdout, "file:line") for each case, as the table's first lines say."""
    cases = []
    with open(path, encoding="ascii") as table:
        for number, line in enumerate(map(str.strip, table), 1):
            match = re.match(r'(\w+)\s+((?:"(?:[^"\\]|\\.)*"(?:\*\d+)?\s*)+)(.*)$', line)
            if match and match.group(1) in MESSAGES:
                data = b"".join(
                    ast.literal_eval("b" + text) * int(count or 1)
                    for text, count in re.findall(
                        r'("(?:[^"\\]|\\.)*")(?:\*(\d+))?', match.group(2)
                    )
                )
                cases.append((data, MESSAGES[match.group(1)], f"{os.path.basename(path)}:{number}"))
            elif line and not line.startswith("#"):
                sys.exit(f"{path}:{number}: not a case: {line}")
    return cases


def report(wrong, success):
    """Prints each problem, or the success line; True if there was none."""
    print("\n".join(f"FAIL: {line}" for line in wrong) or success)
    return not wrong
