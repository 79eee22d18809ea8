"""What the test scripts share: running tempcheck on inputs and judging what it did, and the case
table. A test that exits with status 77 has skipped, as CTest is told."""

import ast
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from model import ANSWERS, BY_NAME

SHOWN = 10  # failures printed in full
TIMEOUT = 120  # seconds for one run; generous for valgrind, Wine and qemu


@dataclass
class Case:
    input: bytes
    out: bytes  # what standard output must hold
    label: str  # where the case comes from, such as cases.txt:12
    left: int | None = None  # the byte its input file must be left at; None: a pipe


@dataclass
class Outcome:
    stdout: bytes
    stderr: bytes
    status: int
    left: int | None = None  # the byte the input file was left at


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def parse(parser):
    """(opts, program): the arguments before "--", parsed, and the command after it."""
    at = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    return parser.parse_args(sys.argv[1:at]), sys.argv[at + 1 :]


def shown(data, limit=80):
    """`data` for a failure line, elided past `limit` bytes."""
    if len(data) <= limit:
        return repr(data)
    return f"{data[:limit]!r}… ({len(data)} bytes)"


def described(out):
    """Standard output as the answer it is, with its bytes: low (b5 cd ce c2)."""
    if not out:
        return "nothing"
    names = [answer.name for answer in ANSWERS if answer.gbk == out]
    hexed = out[:16].hex(" ") + (f" … ({len(out)} bytes)" if len(out) > 16 else "")
    return f"{names[0]} ({hexed})" if names else f"({hexed})"


def verdict(got, out, status=0, err=b"", left=None):
    """What is wrong with the Outcome `got`, or None. `err` is all of stderr, or a pattern for it."""
    wrong = []
    if got.stdout != out:
        wrong.append(f"expected {described(out)}, got {described(got.stdout)}")
    if isinstance(err, re.Pattern) and not err.fullmatch(got.stderr):
        wrong.append(f"stderr: expected {err.pattern!r}, got {shown(got.stderr)}")
    elif not isinstance(err, re.Pattern) and got.stderr != err:
        wrong.append(f"stderr: expected {shown(err)}, got {shown(got.stderr)}")
    if got.status != status:
        wrong.append(f"exit status: expected {status}, got {got.status}")
    if left is not None and got.left != left:
        wrong.append(f"input file left at byte {got.left}, expected at byte {left}")
    return "; ".join(wrong) or None


_files = []  # a worker's standard input, output and error, reused from run to run


def run(program, data, as_file=False):
    """tempcheck's Outcome on `data`, given as a file (which the Outcome says where it was left
    at) or else through a pipe."""
    if not _files:
        _files.extend(tempfile.TemporaryFile() for _ in range(3))
    for f in _files:
        f.seek(0)
        f.truncate()
    held, out, err = _files
    if as_file:
        held.write(data)
        held.seek(0)
        done = subprocess.run(program, stdin=held, stdout=out, stderr=err, timeout=TIMEOUT)
        left = os.lseek(held.fileno(), 0, os.SEEK_CUR)
    elif len(data) <= 4096:  # a page, the least that a pipe holds: filled before the start
        reader, writer = os.pipe()
        os.write(writer, data)
        os.close(writer)
        with open(reader, "rb") as stdin:
            done = subprocess.run(program, stdin=stdin, stdout=out, stderr=err, timeout=TIMEOUT)
        left = None
    else:
        done = subprocess.run(program, input=data, stdout=out, stderr=err, timeout=TIMEOUT)
        left = None
    out.seek(0)
    err.seek(0)
    return Outcome(out.read(), err.read(), done.returncode, left)


def check(program, case):
    """The failure line for a Case, or None."""
    try:
        got = run(program, case.input, as_file=case.left is not None)
        wrong = verdict(got, case.out, left=case.left)
    except subprocess.TimeoutExpired:
        wrong = f"no answer within {TIMEOUT} s"
    return f"FAIL {case.label}: input {shown(case.input)}: {wrong}" if wrong else None


def check_all(program, cases):
    """How many Cases fail, printing the first: a worker for each processor this test may use, at
    most CTEST_PARALLEL_LEVEL."""
    import concurrent.futures

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    level = os.environ.get("CTEST_PARALLEL_LEVEL", "")
    if level.isdigit() and int(level) > 0:
        cores = min(cores or 1, int(level))
    workers = max(1, min(cores or 1, len(cases) // 20))  # a worker costs as much as 20 runs
    with concurrent.futures.ProcessPoolExecutor(workers) as pool:
        chunk = max(1, min(200, len(cases) // (workers * 4)))  # none gets all the slow end
        failures = [f for f in pool.map(check, [program] * len(cases), cases, chunksize=chunk) if f]
    for failure in failures[:SHOWN]:
        print(failure)
    if len(failures) > SHOWN:
        print(f"... and {len(failures) - SHOWN} more failures")
    return len(failures)


def read_cases(path):
    """The case table: a Case for each line, as the table's first lines say."""
    cases = []
    with open(path, encoding="ascii") as table:
        for number, line in enumerate(table, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, rest = line.partition(" ")
            pieces = re.match(r'\s*((?:"(?:[^"\\]|\\.)*"(?:\*\d+)?\s*)+)(.*)$', rest)
            if name not in BY_NAME or not pieces:
                sys.exit(f"{path}:{number}: not a case: {line}")
            data = b""
            for text, count in re.findall(r'("(?:[^"\\]|\\.)*")(?:\*(\d+))?', pieces.group(1)):
                data += ast.literal_eval("b" + text) * int(count or 1)
            label = f"{os.path.basename(path)}:{number}"
            cases.append(Case(input=data, out=BY_NAME[name].gbk, label=label))
    return cases


def report(wrong, success):
    """Prints each problem, or the success line; True if there was none."""
    print("\n".join(f"FAIL: {line}" for line in wrong) or success)
    return not wrong
