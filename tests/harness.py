"""What the test scripts share: running the program, judging a run, the case
table, and the exit statuses that CTest reads (0 passed, 1 failed, 77
skipped, with the reason printed).

    harness.py skip REASON      -- a test that cannot run here
"""

import ast
import concurrent.futures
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


def finish(passed):
    sys.exit(0 if passed else 1)


def split_program(argv):
    """The script's own arguments, and the command after "--" that starts
    tempcheck: the executable, behind an emulator or valgrind where one is
    used."""
    split = argv.index("--") if "--" in argv else len(argv)
    return argv[:split], argv[split + 1:]


def run(program, data, args=(), **popen):
    return subprocess.run(list(program) + list(args), input=data, capture_output=True,
                          timeout=TIMEOUT, **popen)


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


def check_all(program, inputs):
    """Runs every (input, expected stdout, label) in parallel; prints and
    counts the failures."""
    def one(case):
        data, out, label = case
        try:
            wrong = verdict(run(program, data), out)
        except subprocess.TimeoutExpired:
            wrong = f"no answer within {TIMEOUT} s"
        return f"FAIL {label}: input {data!r}: {wrong}" if wrong else None

    workers = min(32, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        failures = [f for f in pool.map(one, inputs) if f]
    for failure in failures[:SHOWN]:
        print(failure)
    if len(failures) > SHOWN:
        print(f"... and {len(failures) - SHOWN} more failures")
    return len(failures)


CASE_LINE = re.compile(r'^(\w+)\s+("(?:[^"\\]|\\.)*")\s*(.*)$')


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
            data = ast.literal_eval("b" + match.group(2))
            cases.append((data, MESSAGES[match.group(1)], f"{os.path.basename(path)}:{number}"))
    return cases


def report(wrong, success):
    """Prints each problem, or the success line; True if there was none."""
    for line in wrong:
        print(f"FAIL: {line}")
    if not wrong:
        print(success)
    return not wrong


if __name__ == "__main__":
    if sys.argv[1:2] != ["skip"] or len(sys.argv) != 3:
        sys.exit(__doc__)
    skip(sys.argv[2])
