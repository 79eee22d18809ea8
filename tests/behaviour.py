#!/usr/bin/env python3
"""What tempcheck does, checked from outside: each MODE is the test of its name, and "--"
PROGRAM starts it."""

import argparse
import os
import pathlib
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from functools import partial

from harness import SHOWN, TIMEOUT, Case, Outcome, check_all, parse, read_cases, report, shown
from harness import skip, verdict
from model import BY_NAME, answer, read

if os.name == "posix":  # what the faults and the terminal need, which Windows does not have
    import fcntl
    import pty
    import resource
    import termios

# The signals that can end tempcheck, 0 on a host without them.
SIGHUP = getattr(signal, "SIGHUP", 0)
SIGPIPE = getattr(signal, "SIGPIPE", 0)
SIGXFSZ = getattr(signal, "SIGXFSZ", 0)
ANSWER_WAIT = 30  # seconds for an answer once the line is in


def cases(program, opts):
    """Every case of the table FILE: its answer, nothing on stderr, status 0 (under memcheck, no
    valgrind error)."""
    table = read_cases(opts.file)
    failed = check_all(program, table)
    print(f"{len(table) - failed} of {len(table)} cases passed")
    return failed == 0


# What the generated inputs are made of: the shapes that the reading rules care about.
BOUNDS = [0, 1, 9, 10, 2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 2**32 + 1]
BOUNDS += [2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 10**19, 10**20]
SIGNS = [b"", b"", b"-", b"-", b"-", b"+", b"--", b"-+", b"+-", b"++"]
TAILS = [b"", b"\n", b"\r\n", b" 12", b"-4", b".5", b",000", b"x1F", b"e3", b"\x1a", b"\x00"]
TAILS += [b"\xff"]
NOT_WHITESPACE = [b"\x08", b"\x0e", b"\x1c", b"\x1f", b"\x7f", b"\x85", b"\xa0", b"\xff"]


def generate(rng):
    """One input: whitespace, a sign, digits of some shape, and what follows them."""
    whitespace = bytes(rng.choices(b"\t\n\v\f\r ", k=rng.choice([0, 0, 1, 2, 5, 4097])))
    if rng.random() < 0.1:  # next to whitespace, or like it, but not it
        whitespace += rng.choice(NOT_WHITESPACE)
    shape = rng.randrange(6)
    if shape == 0:
        digits = b""
    elif shape == 1:
        digits = str(rng.randrange(1000)).encode()
    elif shape == 2:  # around a limit of 32 or 64 bits
        digits = str(abs(rng.choice(BOUNDS) + rng.randint(-2, 2))).encode()
    elif shape == 3:
        digits = bytes(rng.choices(b"0123456789", k=rng.randint(1, 40)))
    elif shape == 4:  # leading zeros
        digits = b"0" * rng.randint(1, 4) + str(rng.randrange(10 ** rng.randint(0, 12))).encode()
    else:  # zeros past ten digits
        digits = b"0" * rng.randint(11, 300) + rng.choice([b"", b"", b"0", b"1", b"9"])
    if rng.random() < 0.3:
        tail = rng.randbytes(rng.randint(1, 4))
    else:
        tail = rng.choice(TAILS)
    data = bytearray(whitespace + rng.choice(SIGNS) + digits + tail)
    if rng.random() < 0.15:  # one stray byte anywhere
        data.insert(rng.randint(0, len(data)), rng.randrange(256))
    return bytes(data)


def reference_readings(cxx, inputs):
    """What std::cin >> int reads from each input, and where it stops: tests/reference.cpp, built
    with `cxx`, reads them all in one run."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.cpp")
    with tempfile.TemporaryDirectory() as scratch:
        exe, framed = os.path.join(scratch, "reference.exe"), os.path.join(scratch, "inputs")
        built = subprocess.run([cxx, "-O2", "-o", exe, source], capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"{' '.join(built.args)} failed ({built.returncode}):\n{built.stderr}")
        with open(framed, "wb") as f:
            for data in inputs:
                f.write(len(data).to_bytes(4, "little") + data)
        done = subprocess.run([exe, framed], capture_output=True, timeout=TIMEOUT)
    lines = done.stdout.splitlines()
    if done.returncode or len(lines) != len(inputs):
        sys.exit(f"the reference failed ({done.returncode}): {shown(done.stdout + done.stderr)}")
    readings = []
    for line in lines:
        value, end = line.split()
        readings.append((int(value), int(end)))
    return readings


def differential(program, opts):
    """Generated inputs, given as files: each read as tests/model.py reads it, and as
    std::cin >> int reads it, and answered and left where the model says."""
    if not opts.reference_cxx:
        skip("no C++ compiler for this machine was found to build the std::cin >> int reference")
    seed = int(os.environ.get("TEMPCHECK_SEED", opts.seed))
    count = int(os.environ.get("TEMPCHECK_RANDOM_COUNT", opts.count))
    print(f"seed {seed}, {count} inputs (replay with TEMPCHECK_SEED={seed})")
    rng = random.Random(seed)
    inputs = [generate(rng) for _ in range(count)]
    disagree = 0
    runs = []
    for number, (data, reference) in enumerate(
        zip(inputs, reference_readings(opts.reference_cxx, inputs))
    ):
        value, end = read(data)
        if (value, end) != reference and disagree < SHOWN:
            print(
                f"FAIL #{number}: input {shown(data)}: the model reads {value}, ending at byte "
                f"{end}; std::cin >> int reads {reference[0]}, ending at byte {reference[1]}"
            )
        disagree += (value, end) != reference
        runs.append(Case(input=data, out=answer(value).gbk, label=f"#{number}", left=end))
    failed = check_all(program, runs)
    print(f"{count - disagree} of {count} inputs read by std::cin >> int as the model reads them")
    print(f"{count - failed} of {count} inputs answered, and their files left, as the model says")
    return failed == 0 and disagree == 0


@dataclass
class Session:
    name: str
    blank_lines: list  # typed first, which must bring no answer
    line: bytes  # then this, which must
    out: str  # the answer's name


def console(program, opts):
    """At a terminal the program waits through blank lines, and answers a line with a number as
    soon as it is entered."""
    if os.name != "posix":
        skip("a pseudo-terminal needs a POSIX host")
    # Enter sends CR, which the Unix driver hands on as LF and Wine's console reads itself.
    end_of_input = b"\x1a\r" if opts.windows else b"\x04"
    sessions = [
        Session("blank lines, then -5", [b"\r", b" \t \r", b"\r"], b"-5\r", "low"),
        Session("a blank line, then the end of input", [b"\r"], end_of_input, "normal"),
    ]
    wrong = []
    for session in sessions:
        problem = console_session(program, opts.windows, session)
        if problem:
            wrong.append(f"{session.name}: {problem}")
    return report(wrong, "answered each entered line before the terminal closed")


def wait_for(condition, proc):
    deadline = time.monotonic() + TIMEOUT
    while not condition() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def console_session(program, windows, session):
    """What is wrong with a session at a terminal that does not echo, or None."""
    try:
        master, slave = pty.openpty()
    except OSError as error:  # a build chroot without /dev/pts, say
        skip(f"no pseudo-terminal can be opened here: {error}")
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    attrs[6][termios.VSUSP] = b"\0"  # Wine's console keeps signal characters: Ctrl-Z would stop it
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(program, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)  # the terminal for input alone: Wine's console would show output as Latin-1
    try:
        # Type once Wine's console has left line mode: the driver would turn CR into LF.
        if windows and not wait_for(
            lambda: not termios.tcgetattr(master)[3] & termios.ICANON, proc
        ):
            return "Wine's console never took the terminal"
        os.write(master, b"".join(session.blank_lines))
        if select.select([proc.stdout], [], [], 0.5)[0] or proc.poll() is not None:
            return "answered or ended after blank lines only"
        os.write(master, session.line)
        if not select.select([proc.stdout], [], [], ANSWER_WAIT)[0]:
            return f"no answer within {ANSWER_WAIT} s of the line {session.line!r}"
        out, err = proc.communicate(timeout=ANSWER_WAIT)
    except subprocess.TimeoutExpired:
        return f"answered but did not exit within {ANSWER_WAIT} s"
    finally:
        proc.kill()  # nothing, where it has ended
        proc.wait()
        os.close(master)
    return verdict(Outcome(out, err, proc.returncode), BY_NAME[session.out].gbk)


@dataclass
class End:
    status: int  # negative: killed by that signal
    err: bytes | re.Pattern  # all of stderr, or a pattern for it


@dataclass
class Run:
    """One run of a fault row."""

    input: bytes | None = None  # on a pipe, unless a setup gives standard input
    args: tuple = ()
    setups: tuple = ()  # functions that set up the run, each giving what start() takes
    out: str | bytes = b""  # an answer's name, or bytes
    end: End = field(default_factory=lambda: End(0, b""))


def faults(windows):
    """The fault table: what tempcheck must cope with, each row the runs of a test fault.NAME."""
    newline = b"\r\n" if windows else b"\n"  # stderr is text on Windows

    def write_error(reason):
        """Status 1 and the write error; on Windows with the C runtime's own reason."""
        if windows:
            return End(1, re.compile(rb"tempcheck: write error(: [^\r\n]+)?\r\n"))
        return End(1, b"tempcheck: write error: " + reason + newline)

    def killed(number):
        """Ended by the signal `number`, which Windows does not have: there the write fails."""
        return write_error(b"") if windows else End(-number, b"")

    rest = partial(stdin_file, b"-5 rest", 2)
    return {
        "arguments": [
            Run(input=b"-5", args=("5", "--help", "-"), out="low"),
            Run(input=b"5", args=("-5", "--version"), out="normal"),
        ],
        # The first read fails (EBADF): the input has ended before any number.
        "stdin-closed": [Run(setups=(stdin_closed,), out="normal")],
        # A directory: each read fails (EISDIR).
        "stdin-unreadable": [
            Run(setups=(partial(opened, "stdin", "/", os.O_RDONLY),), out="normal")
        ],
        # A read that fails after some input ends it there, as its end would.
        "stdin-read-error": [
            Run(setups=(partial(stdin_pipe, b"-5"),), out="low"),
            Run(setups=(partial(stdin_pipe, b"-"),), out="normal"),
        ],
        # A file is left past the number or lone sign, even where a signal ends the program.
        "stdin-file-rest": [
            Run(setups=(partial(stdin_file, b"-5 rest", 2),), out="low"),
            Run(setups=(partial(stdin_file, b" \n\t-5x", 5),), out="low"),
            Run(setups=(partial(stdin_file, b"abc", 0),), out="normal"),
            Run(setups=(partial(stdin_file, b"-x", 1),), out="normal"),
            Run(setups=(partial(stdin_file, b"+", 1),), out="normal"),
            Run(setups=(partial(stdin_file, b" \r\n", 3),), out="normal"),
            Run(setups=(partial(stdin_file, b"\r\n-12\r\n7\r\n", 5),), out="low"),
            Run(setups=(partial(stdin_file, b"5\xffrest", 1),), out="normal"),
            Run(setups=(partial(stdin_file, b" " * 5000 + b"-5 rest", 5002),), out="low"),
            Run(setups=(partial(stdin_file, b"-" + b"0" * 9000 + b"1\r\n", 9002),), out="low"),
            Run(setups=(partial(stdin_file, b"-5\nrest\n", 2),), out="low"),
            Run(setups=(partial(stdin_file, b"12\n34\n56\n", 2),), out="normal"),
            Run(setups=(partial(stdin_file, b"-5\n\n\n\n\nend", 2),), out="low"),
            Run(setups=(partial(stdin_file, b"-5\x1arest", 2),), out="low"),
            Run(setups=(rest, partial(stdout_reader_gone, False)), end=killed(SIGPIPE)),
        ],
        # No digit is kept: a number longer than the 32 MiB the program may map reads as any other.
        "out-of-memory": [
            Run(input=number(b"-", b"9", 32_000_000), setups=(memory_limited,), out="low"),
        ],
        # Digits whose values add up to 2**32, which wraps to 0 in 32 bits: half a gigabyte.
        "long-number": [Run(input=number(b"-4", b"9", 477_218_588), out="low")],
        "signal-while-reading": [
            Run(setups=(partial(stdin_pipe, b" \n ", SIGHUP),), end=End(-SIGHUP, b"")),
            Run(
                setups=(partial(stdin_pipe, b" \n ", signal.SIGINT),), end=End(-signal.SIGINT, b"")
            ),
            Run(
                setups=(partial(stdin_pipe, b" \n ", signal.SIGTERM),),
                end=End(-signal.SIGTERM, b""),
            ),
        ],
        "stdout-closed": [
            Run(input=b"-5", setups=(stdout_closed,), end=write_error(b"Bad file descriptor")),
        ],
        "stdout-full": [
            Run(input=b"-5", setups=(stdout_full,), end=write_error(b"No space left on device")),
        ],
        # Unbuffered, the write itself fails, and only the stream's error flag says so.
        "stdout-unbuffered-full": [
            Run(
                input=b"-5",
                setups=(stdout_full, unbuffered),
                end=write_error(b"No space left on device"),
            ),
        ],
        "stdout-reader-gone": [
            Run(input=b"-5", setups=(partial(stdout_reader_gone, False),), end=killed(SIGPIPE)),
            Run(
                input=b"-5",
                setups=(partial(stdout_reader_gone, True),),
                end=write_error(b"Broken pipe"),
            ),
        ],
        # A file of 1020 bytes may grow by 0 or 4 bytes: the part of the answer that fits is kept.
        "stdout-file-too-large": [
            Run(
                input=b"-5",
                setups=(partial(stdout_file_limited, False, 0, b""),),
                end=killed(SIGXFSZ),
            ),
            Run(
                input=b"-5",
                setups=(partial(stdout_file_limited, True, 0, b""),),
                end=write_error(b"File too large"),
            ),
            Run(
                input=b"7",
                setups=(partial(stdout_file_limited, False, 4, BY_NAME["normal"].gbk[:4]),),
                end=killed(SIGXFSZ),
            ),
            Run(
                input=b"7",
                setups=(partial(stdout_file_limited, True, 4, BY_NAME["normal"].gbk[:4]),),
                end=write_error(b"File too large"),
            ),
            Run(setups=(rest, partial(stdout_file_limited, False, 0, b"")), end=killed(SIGXFSZ)),
        ],
    }


def number(sign, digit, count):
    """A function giving `sign` and `count` times `digit`, a mebibyte at a time."""

    def chunks():
        yield sign
        for at in range(0, count, 1 << 20):
            yield digit * min(1 << 20, count - at)

    return chunks


def opened(stream, path, flags):
    if not os.path.exists(path):
        skip(f"{stream} on {path} needs a POSIX host that has {path}")
    return {stream: os.open(path, flags)}


def stdin_closed():
    return {"stdin": subprocess.DEVNULL, "preexec_fn": partial(os.close, 0)}


def stdout_closed():
    return {"preexec_fn": partial(os.close, 1)}


def stdout_full():
    return opened("stdout", "/dev/full", os.O_WRONLY)


def unbuffered():
    """stdbuf -o0 before the program: with the C library's preload, its stdout has no buffer."""
    return {"prefix": ("stdbuf", "-o0")}


def stdin_file(data, left):
    held = tempfile.TemporaryFile()
    os.pwrite(held.fileno(), data, 0)

    def then():
        at = os.lseek(held.fileno(), 0, os.SEEK_CUR)
        return None if at == left else f"input file left at byte {at}, expected at byte {left}"

    return {"stdin": os.dup(held.fileno()), "then": then, "shown": data}


def stdin_pipe(data, number=None):
    """Standard input a pipe holding `data`, kept open: not blocking, so that the next read fails,
    or sent the signal `number` once the program has read it all."""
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
    return {"stdout": writer, "preexec_fn": partial(signal.signal, SIGPIPE, sigpipe)}


def stdout_file_limited(ignored, room, kept):
    """Standard output a file of 1020 bytes that may grow by `room`, and must end in `kept`;
    SIGXFSZ `ignored` or at its default."""
    out = tempfile.TemporaryFile()
    filled = os.write(out.fileno(), b"x" * 1020)

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (filled + room, filled + room))
        signal.signal(SIGXFSZ, signal.SIG_IGN if ignored else signal.SIG_DFL)

    def then():
        written = os.pread(out.fileno(), 64, filled)
        if written == kept:
            return None
        return f"the output file took {shown(written)}, expected {shown(kept)}"

    return {"stdout": os.dup(out.fileno()), "preexec_fn": limit, "then": then}


def start(run):
    """What the run's setups give, each key from one of them: a setup that would overwrite
    another's is refused. "during" and "then" are checks, which all run."""
    made = {"during": [], "then": []}
    for setup in run.setups:
        for key, value in setup().items():
            if key in ("during", "then"):
                made[key].append(value)
            elif key in made:
                raise ValueError(f"two setups of one run give {key}")
            else:
                made[key] = value
    return made


def feed(stdin, chunks):
    try:
        for chunk in chunks():
            stdin.write(chunk)
        stdin.close()
    except BrokenPipeError:  # the program has ended; its status tells why
        pass


def fault(program, opts):
    """One row of the fault table: each run's output, status and stderr, and its setups' checks,
    as expected."""
    wrong = []
    for number, run in enumerate(faults(opts.windows)[opts.name], 1):
        if run.setups and os.name != "posix":
            skip("setting up the fault needs a POSIX host")
        made = start(run)
        stdin = made.pop("stdin", subprocess.DEVNULL if run.input is None else subprocess.PIPE)
        stdout = made.pop("stdout", subprocess.PIPE)
        during, then, prefix = made.pop("during"), made.pop("then"), made.pop("prefix", ())
        given = made.pop("shown", run.input)
        if prefix and not shutil.which(prefix[0]):
            skip(f"{prefix[0]} is not installed")
        proc = subprocess.Popen(
            [*prefix, *program, *run.args],
            stdin=stdin,
            stdout=stdout,
            stderr=subprocess.PIPE,
            **made,
        )
        for fd in {stdin, stdout} - {subprocess.PIPE, subprocess.DEVNULL}:
            os.close(fd)
        if proc.stdin:  # fed as the program reads, and kept from communicate()
            chunks = run.input if callable(run.input) else lambda: [run.input]
            threading.Thread(target=feed, args=(proc.stdin, chunks), daemon=True).start()
            proc.stdin = None
        try:
            problems = [act(proc) for act in during]
            got_out, got_err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            problems, got_out, got_err = [f"still running after {TIMEOUT} s"], b"", b""
            proc.wait()
        out = BY_NAME[run.out].gbk if isinstance(run.out, str) else run.out
        got = Outcome(got_out or b"", got_err, proc.returncode)
        problems += [verdict(got, out, run.end.status, run.end.err)] + [check() for check in then]
        if any(problems):
            said = f", input {shown(given)}" if isinstance(given, bytes) else ""
            said += f", arguments {list(run.args)}" if run.args else ""
            wrong.append(f"{opts.name}, run {number}{said}: " + "; ".join(filter(None, problems)))
    return report(wrong, f"{opts.name}: as expected")


# A batch file reads %ERRORLEVEL% after each command, as at a prompt; after "exit 7", a 0 is
# tempcheck's own.
BATCH = [
    b"@echo off",
    b"cmd /c exit 7",
    b"tempcheck.exe < reading.txt > answer.txt",
    b"echo %ERRORLEVEL%",
    b"tempcheck.exe < zero.txt > zero-answer.txt",
    b"echo %ERRORLEVEL%",
]


def cmd(program, opts):
    """At a Windows prompt: cmd.exe in its folder, a pipe from echo, files in with CR LF line
    ends, files out, and %ERRORLEVEL%."""
    if not opts.windows:
        skip("cmd.exe runs Windows programs")
    *emulator, exe = program  # the emulator, if any, starts cmd.exe as well
    low, normal = BY_NAME["low"].gbk, BY_NAME["normal"].gbk
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        pathlib.Path(folder, "tempcheck.exe").write_bytes(pathlib.Path(exe).read_bytes())
        pathlib.Path(folder, "reading.txt").write_bytes(b"\r\n-12\r\n7\r\n")
        pathlib.Path(folder, "zero.txt").write_bytes(b"0\r\n")
        pathlib.Path(folder, "status.bat").write_bytes(b"".join(line + b"\r\n" for line in BATCH))
        for line, out in [
            ("echo -5| tempcheck.exe", low),
            ("echo 0| tempcheck.exe", normal),
            ("status.bat", b"0\r\n0\r\n"),
        ]:
            try:
                done = subprocess.run(
                    [*emulator, "cmd", "/c", line],
                    input=b"",
                    capture_output=True,
                    timeout=TIMEOUT,
                    cwd=folder,
                )
                problem = verdict(Outcome(done.stdout, done.stderr, done.returncode), out)
            except subprocess.TimeoutExpired:
                problem = f"no answer within {TIMEOUT} s"
            if problem:
                wrong.append(f"{line}: {problem}")
        for name, out in [("answer.txt", low), ("zero-answer.txt", normal)]:
            path = pathlib.Path(folder, name)
            written = path.read_bytes() if path.exists() else b""
            if problem := verdict(Outcome(written, b"", 0), out):
                wrong.append(f"{name}, where the answer went: {problem}")
    return report(wrong, "cmd.exe: pipe, redirections and %ERRORLEVEL% as expected")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--windows", action="store_true", help="PROGRAM is a Windows program")
    modes = parser.add_subparsers(dest="mode", required=True, metavar="MODE")
    modes.add_parser("cases", help="the case table FILE").add_argument("file", metavar="FILE")
    diff = modes.add_parser("differential", help="generated inputs, against the model and std::cin")
    diff.add_argument(
        "--count", type=int, default=3000, help="how many (or TEMPCHECK_RANDOM_COUNT)"
    )
    diff.add_argument("--seed", type=int, default=20240714, help="the seed (or TEMPCHECK_SEED)")
    diff.add_argument("--reference-cxx", metavar="CXX", help="this machine's C++ compiler")
    modes.add_parser("console", help="lines typed at a pseudo-terminal")
    row = modes.add_parser("fault", help="a row of the fault table")
    row.add_argument("name", metavar="NAME", choices=faults(False))
    modes.add_parser("faults", help="print the fault table's row names, for CMake; runs nothing")
    modes.add_parser("cmd", help="a Windows program, run through cmd.exe")
    opts, program = parse(parser)
    if opts.mode == "faults":
        print(";".join(faults(False)))
    elif not program:
        parser.error(f"{opts.mode}: no PROGRAM after --")
    else:
        sys.exit(0 if globals()[opts.mode](program, opts) else 1)  # the function of the mode's name
