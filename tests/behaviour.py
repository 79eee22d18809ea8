#!/usr/bin/env python3
"""What tempcheck does, checked from outside: each MODE is the test of its name, and "--" PROGRAM starts it."""

import argparse
import fcntl
import os
import pathlib
import pty
import random
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
from functools import partial

from harness import SHOWN, TIMEOUT, check_all, parse, read_cases, report, shown, skip, verdict
from model import LOW, NORMAL, message, read

BOUNDS = [
    0,
    1,
    9,
    10,
    2**31 - 1,
    2**31,
    2**31 + 1,
    2**32 - 1,
    2**32,
    2**32 + 1,
    2**63 - 1,
    2**63,
    2**63 + 1,
    2**64 - 1,
    2**64,
    2**64 + 1,
    10**19,
    10**20,
]
TAILS = [
    b"",
    b"\n",
    b"\r\n",
    b" 12",
    b"-4",
    b".5",
    b",000",
    b"x1F",
    b"e3",
    b"\x1a",
    b"\x00",
    b"\xff",
]
NOT_WHITESPACE = [b"\x08", b"\x0e", b"\x1c", b"\x1f", b"\x7f", b"\x85", b"\xa0", b"\xff"]
ANSWER_WAIT = 30  # seconds for an answer once the line is in
# A batch file reads %ERRORLEVEL% after each command, as at a prompt; after "exit 7", a 0 is tempcheck's own.
BATCH = b"".join(
    line + b"\r\n"
    for line in (
        b"@echo off",
        b"cmd /c exit 7",
        b"tempcheck.exe < reading.txt > answer.txt",
        b"echo %ERRORLEVEL%",
        b"tempcheck.exe < zero.txt > zero-answer.txt",
        b"echo %ERRORLEVEL%",
    )
)


def cases(program, opts):
    """Every case of the table FILE: its message, nothing on stderr, status 0 (memcheck: no valgrind error)."""
    table = read_cases(opts.file)
    failed = check_all(program, table)
    print(f"{len(table) - failed} of {len(table)} cases passed")
    return failed == 0


def generate(rng):
    """One input, drawn from the shapes the reading rules care about."""
    ws = bytes(rng.choices(b"\t\n\v\f\r ", k=rng.choice([0, 0, 1, 2, 5, 4097])))
    ws += (
        rng.choice(NOT_WHITESPACE) if rng.random() < 0.1 else b""
    )  # near whitespace, or like it, but not it
    sign = rng.choice([b"", b"", b"-", b"-", b"-", b"+", b"--", b"-+", b"+-", b"++"])
    shapes = [
        lambda: b"",
        lambda: str(rng.randrange(1000)).encode(),
        lambda: str(rng.choice(BOUNDS) + rng.randint(-2, 2)).lstrip("-").encode(),
        lambda: bytes(rng.choices(b"0123456789", k=rng.randint(1, 40))),
        lambda: b"0" * rng.randint(1, 4) + str(rng.randrange(10 ** rng.randint(0, 12))).encode(),
        lambda: b"0" * rng.randint(11, 300) + rng.choice([b"", b"", b"0", b"1", b"9"]),
    ]  # past 10 digits
    digits = shapes[rng.randrange(len(shapes))]()
    tail = rng.randbytes(rng.randint(1, 4)) if rng.random() < 0.3 else rng.choice(TAILS)
    data = bytearray(ws + sign + digits + tail)
    if rng.random() < 0.15:  # one stray byte anywhere
        data.insert(rng.randint(0, len(data)), rng.randrange(256))
    return bytes(data)


def differential(program, opts):
    """Generated inputs, as files, answered and left as tests/model.py says, and read so by std::cin >> int."""
    if not opts.reference_cxx:
        skip("no C++ compiler for this machine was found to build the std::cin >> int reference")
    seed = int(os.environ.get("TEMPCHECK_SEED", opts.seed))
    count = int(os.environ.get("TEMPCHECK_RANDOM_COUNT", opts.count))
    print(f"seed {seed}, {count} inputs (replay with TEMPCHECK_SEED={seed})")
    rng = random.Random(seed)
    inputs = [generate(rng) for _ in range(count)]
    model = [read(data) for data in inputs]
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.cpp")
    with tempfile.TemporaryDirectory() as scratch:  # tests/reference.cpp: std::cin >> int reads each in turn
        exe, framed = os.path.join(scratch, "reference.exe"), os.path.join(scratch, "inputs")
        built = subprocess.run(
            [opts.reference_cxx, "-O2", "-o", exe, source], capture_output=True, text=True
        )
        if built.returncode != 0:
            sys.exit(
                f"{' '.join(built.args)} failed ({built.returncode}):\n{built.stdout}{built.stderr}"
            )
        pathlib.Path(framed).write_bytes(
            b"".join(len(data).to_bytes(4, "little") + data for data in inputs)
        )
        result = subprocess.run([exe, framed], capture_output=True, timeout=TIMEOUT)
    lines = result.stdout.splitlines()
    if (
        result.returncode
        or len(lines) != len(inputs)
        or not re.fullmatch(rb"([-+] \d+\r?\n)*", result.stdout)
    ):
        sys.exit(
            f"the reference failed ({result.returncode}): {shown(result.stdout)}, {shown(result.stderr)}"
        )
    reference = [
        (line.startswith(b"-"), int(line[2:])) for line in lines
    ]  # below zero, and where it ended
    disagree = [
        f"FAIL #{i}: input {shown(data)}: the model reads {value}, ending at byte {end}; std::cin >> int "
        f"reads a value {'below' if below else 'not below'} zero, ending at byte {at}"
        for i, (data, (value, end), (below, at)) in enumerate(zip(inputs, model, reference))
        if (value < 0, end) != (below, at)
    ]
    for line in disagree[:SHOWN]:
        print(line)
    failed = check_all(
        program,
        [
            (data, message(data), f"#{i}", end)
            for i, (data, (_, end)) in enumerate(zip(inputs, model))
        ],
    )
    print(
        f"{count - len(disagree)} of {count} inputs read by std::cin >> int as the model reads them"
    )
    print(f"{count - failed} of {count} inputs answered, and their files left, as the model says")
    return failed == 0 and not disagree


def console(program, opts):
    """On a terminal the program waits through blank lines, and answers a line with a number as it comes."""
    # Enter sends CR, which the Unix driver hands on as LF and Wine's console reads itself.
    sessions = [
        ("blank lines, then -5", [b"\r", b" \t \r", b"\r"], b"-5\r", LOW),
        (
            "a blank line, then the end of input",
            [b"\r"],
            b"\x1a\r" if opts.windows else b"\x04",
            NORMAL,
        ),
    ]
    wrong = [
        f"{name}: {problem}"
        for name, *session in sessions
        if (problem := console_session(program, opts.windows, *session))
    ]
    return report(wrong, "answered each entered line before the terminal closed")


def wait_for(condition, proc):
    deadline = time.monotonic() + TIMEOUT
    while not condition() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def console_session(program, windows, blank_lines, line, expected):
    """What is wrong with a session at a terminal that does not echo, or None."""
    try:
        master, slave = pty.openpty()
    except OSError as error:  # a build chroot without /dev/pts, say
        skip(f"no pseudo-terminal can be opened here: {error}")
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    attrs[6][
        termios.VSUSP
    ] = b"\0"  # Wine's console keeps signal characters: Ctrl-Z would stop the program
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(program, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)  # the terminal for input alone: Wine's console would show the output as Latin-1
    try:  # type once Wine's console has left line mode: the driver would turn CR into LF, Ctrl-J to it
        if windows and not wait_for(
            lambda: not termios.tcgetattr(master)[3] & termios.ICANON, proc
        ):
            return "Wine's console never took the terminal"
        os.write(master, b"".join(blank_lines))
        if select.select([proc.stdout], [], [], 0.5)[0] or proc.poll() is not None:
            return "answered or ended after blank lines only"
        os.write(master, line)
        if not select.select([proc.stdout], [], [], ANSWER_WAIT)[0]:
            return f"no answer within {ANSWER_WAIT} s of the line {line!r}, with the terminal open"
        out, err = proc.communicate(timeout=ANSWER_WAIT)
    except subprocess.TimeoutExpired:
        return f"answered but did not exit within {ANSWER_WAIT} s"
    finally:
        proc.kill()  # nothing, where it has ended
        proc.wait()
        os.close(master)
    return verdict(subprocess.CompletedProcess(program, proc.returncode, out, err), expected)


def faults(windows):
    """What tempcheck must cope with, a test fault.NAME a row: runs of (input, arguments, setups, expected)."""
    write_error = b"tempcheck: write error: %s" + (
        b"\r\n" if windows else b"\n"
    )  # stderr is text on Windows

    def failed_write(reason):  # on Windows with the C runtime's reason
        return (
            1,
            re.compile(rb"tempcheck: write error(: [^\r\n]+)?\r\n")
            if windows
            else write_error % reason,
        )

    def signal_or(number):  # Unix's signal, which Windows does not have
        return failed_write(None) if windows else (-number, b"")

    rest = partial(stdin_file, b"-5 rest", 2)
    return {
        "arguments": [
            (b"-5", ["5", "--help", "-"], (), LOW, 0, b""),
            (b"5", ["-5", "--version"], (), NORMAL, 0, b""),
        ],
        # A closed standard input must not let the "-5" on the pipe through.
        "stdin-closed": [(b"-5", [], lambda: {"preexec_fn": partial(os.close, 0)}, NORMAL, 0, b"")],
        "stdin-unreadable": [
            (None, [], partial(opened, "stdin", "/", os.O_RDONLY), NORMAL, 0, b"")
        ],
        # A read that fails after some input ends it there, as its end would.
        "stdin-read-error": [
            (None, [], partial(stdin_pipe, b"-5"), LOW, 0, b""),
            (None, [], partial(stdin_pipe, b"-"), NORMAL, 0, b""),
        ],
        # The file is left past the number (or a lone sign), even where a signal ends the program as it writes.
        "stdin-file-rest": [
            (None, [], partial(stdin_file, data, left), out, 0, b"")
            for data, left, out in (
                (b"-5 rest", 2, LOW),
                (b" \n\t-5x", 5, LOW),
                (b"abc", 0, NORMAL),
                (b"-x", 1, NORMAL),
                (b"+", 1, NORMAL),
                (b" \r\n", 3, NORMAL),
                (b"\r\n-12\r\n7\r\n", 5, LOW),
                (b"5\xffrest", 1, NORMAL),
                (b" " * 5000 + b"-5 rest", 5002, LOW),
                (b"-" + b"0" * 9000 + b"1\r\n", 9002, LOW),
                (b"-5\nrest\n", 2, LOW),
                (b"12\n34\n56\n", 2, NORMAL),
                (b"-5\n\n\n\n\nend", 2, LOW),
                (b"-5\x1arest", 2, LOW),
            )
        ]
        + [(None, [], (rest, partial(stdout_reader_gone, False)), b"", *signal_or(signal.SIGPIPE))],
        # No digit is kept: a number longer than the 32 MiB the program may map is read as any other.
        "out-of-memory": [(lambda: b"-" + b"9" * 32_000_000, [], memory_limited, LOW, 0, b"")],
        # Digits whose values add up to 2**32, which wraps to 0 in 32 bits.
        "long-number": [(lambda: b"-4".ljust(2 + 477_218_588, b"9"), [], (), LOW, 0, b"")],
        "signal-while-reading": [
            (None, [], partial(stdin_pipe, b" \n ", number), b"", -number, b"")
            for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)
        ],
        "stdout-closed": [
            (
                b"-5",
                [],
                lambda: {"preexec_fn": partial(os.close, 1)},
                b"",
                1,
                write_error % b"Bad file descriptor",
            )
        ],
        "stdout-full": [
            (
                b"-5",
                [],
                partial(opened, "stdout", "/dev/full", os.O_WRONLY),
                b"",
                1,
                write_error % b"No space left on device",
            )
        ],
        "stdout-reader-gone": [
            (b"-5", [], partial(stdout_reader_gone, ignored), b"", *reader_gone)
            for ignored, reader_gone in (
                (False, signal_or(signal.SIGPIPE)),
                (True, failed_write(b"Broken pipe")),
            )
        ],
        "stdout-file-too-large": [
            (data, [], partial(stdout_file_limited, ignored, room, kept), b"", *too_large)
            for data, room, kept in ((b"-5", 0, b""), (b"7", 4, NORMAL[:4]))
            for ignored, too_large in (
                (False, signal_or(signal.SIGXFSZ)),
                (True, failed_write(b"File too large")),
            )
        ]
        + [
            (
                None,
                [],
                (rest, partial(stdout_file_limited, False, 0, b"")),
                b"",
                *signal_or(signal.SIGXFSZ),
            )
        ],
    }


def opened(stream, path, flags):
    if not os.path.exists(path):
        skip(f"{stream} on {path} needs a POSIX host that has {path}")
    return {stream: os.open(path, flags)}


def stdin_file(data, left):
    held = tempfile.TemporaryFile()
    os.pwrite(held.fileno(), data, 0)

    def then():
        at = os.lseek(held.fileno(), 0, os.SEEK_CUR)
        return None if at == left else f"input file left at byte {at}, expected at byte {left}"

    return {"stdin": os.dup(held.fileno()), "then": then, "input": data}


def stdin_pipe(data, number=None):
    """Stdin a pipe with `data`, kept open: not blocking, so the next read fails, or sent the signal `number`."""
    reader, writer = os.pipe()
    os.write(writer, data)
    if number is None:
        os.set_blocking(reader, False)
        return {"stdin": reader, "then": lambda: os.close(writer)}

    def default():
        signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])

    def during(proc):
        unread = partial(fcntl.ioctl, writer, termios.FIONREAD, bytes(4))  # a count, in four bytes
        if not wait_for(lambda: unread() == bytes(4), proc) and proc.poll() is None:
            return f"the program did not read its input within {TIMEOUT} s"
        proc.send_signal(number)

    return {
        "stdin": reader,
        "preexec_fn": default,
        "during": during,
        "then": lambda: os.close(writer),
    }


def memory_limited():
    if not sys.platform.startswith("linux"):
        skip("an address-space limit (RLIMIT_AS) is enforced by Linux alone")
    return {"preexec_fn": partial(resource.setrlimit, resource.RLIMIT_AS, (32 << 20, 32 << 20))}


def stdout_reader_gone(ignored):
    reader, writer = os.pipe()
    os.close(reader)
    sigpipe = signal.SIG_IGN if ignored else signal.SIG_DFL  # ignored, as a parent may leave it
    return {"stdout": writer, "preexec_fn": partial(signal.signal, signal.SIGPIPE, sigpipe)}


def stdout_file_limited(ignored, room, kept):
    """Stdout a file of 1020 bytes, let grow by `room`, to end in `kept` of the answer; SIGXFSZ maybe `ignored`."""
    out = tempfile.TemporaryFile()
    filled = os.write(out.fileno(), b"x" * 1020)

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (filled + room, filled + room))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignored else signal.SIG_DFL)

    def then():
        written = os.pread(out.fileno(), 64, filled)
        return (
            None
            if written == kept
            else f"the output file took {shown(written)}, expected {shown(kept)}"
        )

    return {"stdout": os.dup(out.fileno()), "preexec_fn": limit, "then": then}


def fault(program, opts):
    """One row of the fault table: each run's output, status and stderr, and its setups' checks, as expected."""
    wrong = []
    for number, (data, args, setups, out, status, err) in enumerate(
        faults(opts.windows)[opts.name], 1
    ):
        made = [setup() for setup in (setups if isinstance(setups, tuple) else (setups,))]
        during, then = ([m.pop(key) for m in made if key in m] for key in ("during", "then"))
        data = next(
            (m.pop("input") for m in made if "input" in m), data() if callable(data) else data
        )
        popen = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE}
        popen.update(
            arg for m in made for arg in m.items()
        )  # each set by one setup of the run alone
        proc = subprocess.Popen(program + args, stderr=subprocess.PIPE, **popen)
        for fd in {popen["stdin"], popen["stdout"]} - {subprocess.PIPE}:
            os.close(fd)
        try:
            problems = [act(proc) for act in during]
            got_out, got_err = proc.communicate(
                data, timeout=TIMEOUT
            )  # `data` where stdin is a pipe
        except subprocess.TimeoutExpired:
            proc.kill()
            problems, got_out, got_err = [f"still running after {TIMEOUT} s"], b"", b""
            proc.wait()
        result = subprocess.CompletedProcess(program, proc.returncode, got_out or b"", got_err)
        problems += [verdict(result, out, status, err)] + [check() for check in then]
        if any(problems):
            given = ("" if data is None else f", input {shown(data)}") + (
                f", arguments {args}" if args else ""
            )
            wrong.append(
                f"{opts.name}, run {number}{given}: " + "; ".join(p for p in problems if p)
            )
    return report(wrong, f"{opts.name}: as expected")


def cmd(program, opts):
    """At a Windows prompt: cmd.exe in its folder, a pipe from echo, CR LF files in, files out, %ERRORLEVEL%."""
    if not opts.windows:
        skip("cmd.exe runs Windows programs")
    *emulator, exe = program  # the emulator, if any, starts cmd.exe as well
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        for name, data in (
            ("tempcheck.exe", pathlib.Path(exe).read_bytes()),
            ("reading.txt", b"\r\n-12\r\n7\r\n"),
            ("zero.txt", b"0\r\n"),
            ("status.bat", BATCH),
        ):
            pathlib.Path(folder, name).write_bytes(data)
        for line, out in (
            ("echo -5| tempcheck.exe", LOW),
            ("echo 0| tempcheck.exe", NORMAL),
            ("status.bat", b"0\r\n0\r\n"),
        ):
            try:
                problem = verdict(
                    subprocess.run(
                        [*emulator, "cmd", "/c", line],
                        input=b"",
                        capture_output=True,
                        timeout=TIMEOUT,
                        cwd=folder,
                    ),
                    out,
                )
            except subprocess.TimeoutExpired:
                problem = f"no answer within {TIMEOUT} s"
            if problem:
                wrong.append(f"{line}: {problem}")
        for name, out in (("answer.txt", LOW), ("zero-answer.txt", NORMAL)):
            path = pathlib.Path(folder, name)
            got = subprocess.CompletedProcess(
                name, 0, path.read_bytes() if path.exists() else b"", b""
            )
            if problem := verdict(got, out):
                wrong.append(f"{name}, where the answer went: {problem}")
    return report(wrong, "cmd.exe: pipe, redirections and %ERRORLEVEL% as expected")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--windows", action="store_true", help="PROGRAM is a Windows program")
    modes = parser.add_subparsers(dest="mode", required=True, metavar="MODE")
    modes.add_parser("cases", help="the case table FILE").add_argument("file", metavar="FILE")
    diff = modes.add_parser(
        "differential", help="generated inputs, against the model and std::cin >> int"
    )
    diff.add_argument(
        "--count", type=int, default=3000, help="how many inputs (or TEMPCHECK_RANDOM_COUNT)"
    )
    diff.add_argument(
        "--seed", type=int, default=20240714, help="the generator's seed (or TEMPCHECK_SEED)"
    )
    diff.add_argument(
        "--reference-cxx", metavar="CXX", help="this machine's C++ compiler, for the reference"
    )
    modes.add_parser("console", help="lines typed at a pseudo-terminal")
    modes.add_parser("fault", help="a fault table row").add_argument(
        "name", metavar="NAME", choices=faults(False)
    )
    modes.add_parser("faults", help="print the fault table's row names, for CMake; runs no program")
    modes.add_parser("cmd", help="a Windows program, run through cmd.exe")
    opts, program = parse(parser)
    if opts.mode == "faults":
        print(";".join(faults(False)))
    elif not program:
        parser.error(f"{opts.mode}: no PROGRAM after --")
    else:
        sys.exit(0 if globals()[opts.mode](program, opts) else 1)  # the function of the mode's name
