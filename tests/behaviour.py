#!/usr/bin/env python3
"""What tempcheck does, checked from outside. Each mode is the test of the
same name (fault NAME the test fault.NAME; memcheck is cases under valgrind).
PROGRAM, after "--", starts tempcheck; --windows: it is a Windows program."""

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
import time
from functools import partial

if os.name == "posix":
    import fcntl
    import pty
    import resource
    import termios

from harness import SHOWN, TIMEOUT, check_all, parse, read_cases, report, run, shown, skip, verdict
from model import LOW, NORMAL, message, read


def cases(program, opts):
    """Every case of the table FILE: the program writes its message, nothing
    on standard error, and exits with 0 (under valgrind, memcheck: no error)."""
    table = read_cases(opts.file)
    failed = check_all(program, table)
    print(f"{len(table) - failed} of {len(table)} cases passed")
    return failed == 0


BOUNDS = [0, 1, 9, 10, 2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 2**32 + 1,
          2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 10**19, 10**20]
TAILS = [b"", b"\n", b"\r\n", b" 12", b"-4", b".5", b",000", b"x1F", b"e3", b"\x1a", b"\x00", b"\xff"]
NOT_WHITESPACE = [b"\x08", b"\x0e", b"\x1c", b"\x1f", b"\x7f", b"\x85", b"\xa0", b"\xff"]


def generate(rng):
    """One input, drawn from the shapes the reading rules care about."""
    ws = bytes(rng.choices(b"\t\n\v\f\r ", k=rng.choice([0, 0, 1, 2, 5, 4097])))
    ws += rng.choice(NOT_WHITESPACE) if rng.random() < 0.1 else b""  # near whitespace, or like it, but not it
    sign = rng.choice([b"", b"", b"-", b"-", b"-", b"+", b"--", b"-+", b"+-", b"++"])
    kind = rng.randrange(6)
    if kind == 0:
        digits = b""
    elif kind == 1:
        digits = str(rng.randrange(1000)).encode()
    elif kind == 2:
        digits = str(rng.choice(BOUNDS) + rng.randint(-2, 2)).lstrip("-").encode()
    elif kind == 3:
        digits = bytes(rng.choices(b"0123456789", k=rng.randint(1, 40)))
    elif kind == 4:
        digits = b"0" * rng.randint(1, 4) + str(rng.randrange(10**rng.randint(0, 12))).encode()
    else:  # more zeros than any 32-bit value has digits, and perhaps a digit after them
        digits = b"0" * rng.randint(11, 300) + rng.choice([b"", b"", b"0", b"1", b"9"])
    tail = rng.randbytes(rng.randint(1, 4)) if rng.random() < 0.3 else rng.choice(TAILS)
    data = bytearray(ws + sign + digits + tail)
    if rng.random() < 0.15:  # one stray byte anywhere
        data.insert(rng.randint(0, len(data)), rng.randrange(256))
    return bytes(data)


def differential(program, opts):
    """Generated inputs, each a file on standard input, which the program answers,
    and leaves at the byte, as tests/model.py says; the model reads each as
    std::cin >> int does (tests/reference.cpp, built with CXX). TEMPCHECK_SEED
    replays a run, whose seed it prints; TEMPCHECK_RANDOM_COUNT: how many inputs."""
    if not opts.reference_cxx:
        skip("no C++ compiler for this machine was found to build the std::cin >> int reference")
    seed = int(os.environ.get("TEMPCHECK_SEED", opts.seed))
    count = int(os.environ.get("TEMPCHECK_RANDOM_COUNT", opts.count))
    print(f"seed {seed}, {count} inputs (replay with TEMPCHECK_SEED={seed})")
    rng = random.Random(seed)
    inputs = [generate(rng) for _ in range(count)]
    model = [read(data) for data in inputs]
    disagree = [f"FAIL #{i}: input {shown(data)}: the model reads {value}, ending at byte {end}; std::cin >> int "
                f"reads a value {'below' if below else 'not below'} zero, ending at byte {at}"
                for i, (data, (value, end), (below, at)) in enumerate(zip(inputs, model, reference(opts, inputs)))
                if (value < 0, end) != (below, at)]
    for line in disagree[:SHOWN]:
        print(line)
    failed = check_all(program, [(data, message(data), f"#{i}", end)
                                 for i, (data, (_, end)) in enumerate(zip(inputs, model))])
    print(f"{count - len(disagree)} of {count} inputs read by std::cin >> int as the model reads them")
    print(f"{count - failed} of {count} inputs answered, and their files left, as the model says")
    return failed == 0 and not disagree


def reference(opts, inputs):
    """For each input, whether std::cin >> int reads a value below zero, and
    the offset of the first byte it leaves: tests/reference.cpp, run once."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.cpp")
    with tempfile.TemporaryDirectory() as scratch:
        exe, framed = os.path.join(scratch, "reference.exe"), os.path.join(scratch, "inputs")
        if os.path.splitext(os.path.basename(opts.reference_cxx))[0].lower() == "cl":  # MSVC
            command = [opts.reference_cxx, "/nologo", "/EHsc", "/O2", f"/Fe{exe}", f"/Fo{scratch}{os.sep}", source]
        else:
            command = [opts.reference_cxx, "-O2", "-o", exe, source]
        built = subprocess.run(command, capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"{' '.join(command)} failed ({built.returncode}):\n{built.stdout}{built.stderr}")
        pathlib.Path(framed).write_bytes(b"".join(len(data).to_bytes(4, "little") + data for data in inputs))
        result = subprocess.run([exe, framed], capture_output=True, timeout=TIMEOUT)
    lines = result.stdout.splitlines()
    if result.returncode or len(lines) != len(inputs) or not re.fullmatch(rb"([-+] \d+\r?\n)*", result.stdout):
        sys.exit(f"the reference failed ({result.returncode}): {shown(result.stdout)}, {shown(result.stderr)}")
    return [(line.startswith(b"-"), int(line[2:])) for line in lines]


# What a user types at a terminal, line by line, and the answer expected while
# it is open. Enter sends CR, which the Unix terminal driver hands on as LF and
# Wine's console reads itself; Ctrl-D ends the input, Ctrl-Z Enter on Windows.
ANSWER_WAIT = 30  # seconds for an answer once the line is in
SESSIONS = [("blank lines, then -5", [b"\r", b" \t \r", b"\r"], b"-5\r", LOW),
            ("a blank line, then the end of input", [b"\r"], None, NORMAL)]


def console(program, opts):
    """On a terminal the program waits through blank lines and answers as soon
    as a line with a number is entered, while the terminal is still open."""
    if os.name != "posix":
        skip("needs a pseudo-terminal, which this host does not have")
    end_of_input = b"\x1a\r" if opts.windows else b"\x04"
    wrong = [f"{name}: {problem}" for name, blank_lines, line, expected in SESSIONS
             if (problem := console_session(program, opts.windows, blank_lines, line or end_of_input, expected))]
    return report(wrong, "answered each entered line before the terminal closed")


def wait_for(condition):
    """Whether `condition()` came true within TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    while not condition() and time.monotonic() < deadline:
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
    # Wine's console leaves the signal characters on: Ctrl-Z would stop the
    # program (SIGTSTP) before it read the byte that ends its input.
    attrs[6][termios.VSUSP] = b"\0"
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    # Pipes for the output, whose bytes are the program's own: Wine's console shows Latin-1.
    proc = subprocess.Popen(program, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    try:
        if windows:
            # Wine's console takes the terminal out of line mode once it is up;
            # what is typed before, the driver reads as lines, CR turned into LF,
            # which the console takes for Ctrl-J: so type once it is reading.
            wait_for(lambda: not termios.tcgetattr(master)[3] & termios.ICANON or proc.poll() is not None)
            if termios.tcgetattr(master)[3] & termios.ICANON:
                return "Wine's console never took the terminal"
        for blank in blank_lines:
            os.write(master, blank)
        if select.select([proc.stdout], [], [], 0.5)[0] or proc.poll() is not None:
            return "answered or ended after blank lines only"
        os.write(master, line)
        if not select.select([proc.stdout], [], [], ANSWER_WAIT)[0]:
            return f"no answer within {ANSWER_WAIT} s of the line {line!r}, with the terminal open"
        out, err = proc.communicate(timeout=ANSWER_WAIT)
    except subprocess.TimeoutExpired:
        return f"answered but did not exit within {ANSWER_WAIT} s"
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(master)
    return verdict(subprocess.CompletedProcess(program, proc.returncode, out, err), expected)


def faults(windows):
    """The streams, limits and signals tempcheck must cope with, and arguments,
    which it ignores; CMake makes a test fault.NAME of each row. Each run: its
    input on a pipe (or a function that makes it), arguments, a setup or a tuple
    of them, and the stdout, status and stderr expected. A setup gives Popen's
    arguments, "during" (to do to the running program), "then" (to check, or
    close, once it has ended) and "input" (a file's); or why it cannot here."""
    newline = b"\r\n" if windows else b"\n"  # standard error is a text stream on Windows

    def write_error(reason):
        return b"tempcheck: write error: " + reason + newline

    def failed_write(reason):  # on Windows with the C runtime's reason
        return (1, re.compile(rb"tempcheck: write error(: [^\r\n]+)?\r\n") if windows else write_error(reason))

    def signal_or(number):  # Unix's signal, which Windows does not have
        return failed_write(None) if windows else (-number, b"")

    rest = partial(stdin_file, b"-5 rest", 2)
    return {
        "arguments": [(b"-5", ["5", "--help", "-"], None, LOW, 0, b""),
                      (b"5", ["-5", "--version"], None, NORMAL, 0, b"")],
        # A closed standard input must not let the "-5" on the pipe through.
        "stdin-closed": [(b"-5", [], partial(closed, 0), NORMAL, 0, b"")],
        "stdin-unreadable": [(None, [], partial(opened, "stdin", "/", os.O_RDONLY), NORMAL, 0, b"")],
        # A read that fails after some input ends it there, as its end would.
        "stdin-read-error": [(None, [], partial(stdin_pipe, b"-5"), LOW, 0, b""),
                             (None, [], partial(stdin_pipe, b"-"), NORMAL, 0, b"")],
        # What ends the number (FF too), and all after it, stays for the next
        # reader of a file, even where a signal ends the program as it writes;
        # a sign with no digit after it is taken.
        "stdin-file-rest": [(None, [], partial(stdin_file, data, left), out, 0, b"") for data, left, out in (
            (b"-5 rest", 2, LOW), (b" \n\t-5x", 5, LOW), (b"abc", 0, NORMAL), (b"-x", 1, NORMAL),
            (b"+", 1, NORMAL), (b" \r\n", 3, NORMAL), (b"\r\n-12\r\n7\r\n", 5, LOW), (b"5\xffrest", 1, NORMAL),
            (b" " * 5000 + b"-5 rest", 5002, LOW), (b"-" + b"0" * 9000 + b"1\r\n", 9002, LOW),
            (b"-5\nrest\n", 2, LOW), (b"12\n34\n56\n", 2, NORMAL), (b"-5\n\n\n\n\nend", 2, LOW),
            (b"-5\x1arest", 2, LOW))]
        + [(None, [], (rest, partial(stdout_reader_gone, False)), b"", *signal_or(signal.SIGPIPE))],
        # The program keeps no digit: a number longer than its memory is read as any other.
        "out-of-memory": [(lambda: b"-" + b"9" * 32_000_000, [], memory_limited, LOW, 0, b"")],
        # Digits whose values add up to 2**32, which wraps to 0 in 32 bits.
        "long-number": [(lambda: b"-4".ljust(2 + 477_218_588, b"9"), [], None, LOW, 0, b"")],
        # A signal while it waits for input ends it, as any program that leaves it at its default.
        "signal-while-reading": [(None, [], partial(stdin_pipe, b" \n ", number), b"", -number, b"")
                                 for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)],
        "stdout-closed": [(b"-5", [], partial(closed, 1), b"", 1, write_error(b"Bad file descriptor"))],
        "stdout-full": [(b"-5", [], partial(opened, "stdout", "/dev/full", os.O_WRONLY), b"", 1,
                         write_error(b"No space left on device"))],
        # Unix ends a writer to a pipe without a reader with SIGPIPE, unless it
        # ignores the signal; on Windows the write fails, for the C runtime's reason.
        "stdout-reader-gone": [(b"-5", [], partial(stdout_reader_gone, ignored), b"", *reader_gone)
                               for ignored, reader_gone in ((False, signal_or(signal.SIGPIPE)),
                                                            (True, failed_write(b"Broken pipe")))],
        # A file-size limit that the answer would pass: SIGXFSZ, or where it is
        # ignored a failed write, after what fits; an input file is left as ever.
        "stdout-file-too-large": [(data, [], partial(stdout_file_limited, ignored, room, kept), b"", *too_large)
                                  for data, room, kept in ((b"-5", 0, b""), (b"7", 4, NORMAL[:4]))
                                  for ignored, too_large in ((False, signal_or(signal.SIGXFSZ)),
                                                             (True, failed_write(b"File too large")))]
        + [(None, [], (rest, partial(stdout_file_limited, False, 0, b"")), b"", *signal_or(signal.SIGXFSZ))],
    }


def closed(fd):
    if os.name != "posix":
        return "closing one of the program's streams needs a POSIX host"
    return {"preexec_fn": lambda: os.close(fd)}


def opened(stream, path, flags):
    """The program's `stream` opened on `path`: "/" cannot be read, /dev/full written."""
    if os.name != "posix" or not os.path.exists(path):
        return f"{stream} on {path} needs a POSIX host that has {path}"
    return {stream: os.open(path, flags)}


def stdin_file(data, left):
    """Standard input a file that holds `data`, to be left at offset `left` for whatever reads it next."""
    held = tempfile.TemporaryFile()
    held.write(data)
    held.seek(0)

    def then():
        with held:
            at = os.lseek(held.fileno(), 0, os.SEEK_CUR)
        return None if at == left else f"input file left at byte {at}, expected at byte {left}"
    return {"stdin": os.dup(held.fileno()), "then": then, "input": data}


def stdin_pipe(data, number=None):
    """Standard input a pipe that holds `data` and stays open for writing: not
    blocking, so that the next read fails (EAGAIN); or, once the program waits
    for more, the signal `number` is sent to it, at its default and unblocked."""
    if os.name != "posix":
        return "a pipe that stays open for writing, and signals, need a POSIX host"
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
        if not wait_for(lambda: unread() == bytes(4) or proc.poll() is not None):
            return f"the program did not read its input within {TIMEOUT} s"
        proc.send_signal(number)
        return None
    return {"stdin": reader, "preexec_fn": default, "during": during, "then": lambda: os.close(writer)}


def memory_limited():
    if not sys.platform.startswith("linux"):
        return "an address-space limit (RLIMIT_AS) is enforced by Linux alone"
    limit = 32 << 20  # bytes of address space: ample to start, but not for the digits of out-of-memory
    return {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))}


def stdout_reader_gone(ignored):
    """Standard output a pipe whose reader has gone; `ignored`: SIGPIPE ignored, as a parent may leave it."""
    reader, writer = os.pipe()
    os.close(reader)
    if ignored and os.name == "posix":
        return {"stdout": writer, "preexec_fn": lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)}
    return {"stdout": writer}


def stdout_file_limited(ignored, room, kept):
    """Standard output a file of 1020 bytes, which the limit on the size of
    files (RLIMIT_FSIZE) lets grow by `room` bytes, to end with `kept`, what
    fits of the answer; `ignored`: the program starts with SIGXFSZ ignored."""
    if os.name != "posix":
        return "a limit on the size of files needs a POSIX host"
    filled = 1020

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (filled + room, filled + room))
        if ignored:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    out = tempfile.TemporaryFile()
    os.write(out.fileno(), b"x" * filled)

    def then():
        with out:
            written = os.pread(out.fileno(), 64, filled)
        return None if written == kept else f"the output file took {shown(written)}, expected {shown(kept)}"
    return {"stdout": os.dup(out.fileno()), "preexec_fn": limit, "then": then}


def fault(program, opts):
    """One row of the fault table in faults(): each run's output, status and
    stderr are as the row says, and its setups' checks pass; or it skips."""
    wrong = []
    for number, (data, args, setups, out, status, err) in enumerate(faults(opts.windows)[opts.name], 1):
        data = data() if callable(data) else data  # made only for the run that needs it
        popen, during, then = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE}, [], []
        for setup in setups if isinstance(setups, tuple) else (setups,) if setups else ():
            made = setup()
            if isinstance(made, str):
                skip(made)
            during += filter(None, [made.pop("during", None)])
            then += filter(None, [made.pop("then", None)])
            data = made.pop("input", data)  # what a file of the setup's holds, shown (not sent) with the run
            popen.update(made)  # each of Popen's arguments set by one setup of the run alone
        proc = subprocess.Popen(program + args, stderr=subprocess.PIPE, **popen)
        for fd in {popen["stdin"], popen["stdout"]} - {subprocess.PIPE}:
            os.close(fd)
        try:
            problems = [act(proc) for act in during]
            got_out, got_err = proc.communicate(data, timeout=TIMEOUT)  # `data` where stdin is a pipe
        except subprocess.TimeoutExpired:
            proc.kill()
            problems, got_out, got_err = [f"still running after {TIMEOUT} s"], b"", b""
            proc.wait()
        result = subprocess.CompletedProcess(program, proc.returncode, got_out or b"", got_err)
        problems += [verdict(result, out, status, err)] + [check() for check in then]
        if any(problems):
            given = ("" if data is None else f", input {shown(data)}") + (f", arguments {args}" if args else "")
            wrong.append(f"{opts.name}, run {number}{given}: " + "; ".join(p for p in problems if p))
    return report(wrong, f"{opts.name}: as expected")


# A batch file, so that %ERRORLEVEL% is read after each command has run, as
# at a prompt. "exit 7" first, so that a status of 0 must be tempcheck's own.
BATCH = b"".join(line + b"\r\n" for line in (
    b"@echo off", b"cmd /c exit 7", b"tempcheck.exe < reading.txt > answer.txt", b"echo %ERRORLEVEL%",
    b"tempcheck.exe < zero.txt > zero-answer.txt", b"echo %ERRORLEVEL%"))


def cmd(program, opts):
    """As a user at a Windows prompt runs it: through cmd.exe, from the folder
    that holds tempcheck.exe, with a pipe from echo, redirection from files
    with CR LF line ends and to files, and %ERRORLEVEL% after it."""
    if not opts.windows:
        skip("cmd.exe runs Windows programs")
    *emulator, exe = program  # the emulator, if any, starts cmd.exe as well
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(exe, os.path.join(folder, "tempcheck.exe"))
        for name, data in (("reading.txt", b"\r\n-12\r\n7\r\n"), ("zero.txt", b"0\r\n"), ("status.bat", BATCH)):
            pathlib.Path(folder, name).write_bytes(data)
        for line, out in (("echo -5| tempcheck.exe", LOW), ("echo 0| tempcheck.exe", NORMAL),
                          ("status.bat", b"0\r\n0\r\n")):
            try:
                problem = verdict(run([*emulator, "cmd", "/c", line], b"", cwd=folder), out)
            except subprocess.TimeoutExpired:
                problem = f"no answer within {TIMEOUT} s"
            if problem:
                wrong.append(f"{line}: {problem}")
        for name, out in (("answer.txt", LOW), ("zero-answer.txt", NORMAL)):
            path = pathlib.Path(folder, name)
            got = subprocess.CompletedProcess(name, 0, path.read_bytes() if path.exists() else b"", b"")
            if problem := verdict(got, out):
                wrong.append(f"{name}, where the answer went: {problem}")
    return report(wrong, "cmd.exe: pipe, redirections and %ERRORLEVEL% as expected")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--windows", action="store_true", help="PROGRAM is a Windows program")
    modes = parser.add_subparsers(dest="mode", required=True, metavar="MODE")
    modes.add_parser("cases", help="the case table FILE").add_argument("file", metavar="FILE")
    diff = modes.add_parser("differential", help="generated inputs, against the model and std::cin >> int")
    diff.add_argument("--count", type=int, default=3000, help="how many inputs (or TEMPCHECK_RANDOM_COUNT)")
    diff.add_argument("--seed", type=int, default=20240714, help="the generator's seed (or TEMPCHECK_SEED)")
    diff.add_argument("--reference-cxx", metavar="CXX", help="this machine's C++ compiler, for the reference")
    modes.add_parser("console", help="lines typed at a pseudo-terminal")
    names = list(faults(False))
    modes.add_parser("fault", help="a row of the fault table").add_argument("name", metavar="NAME", choices=names)
    modes.add_parser("faults", help="print the fault table's row names, for CMake; runs no program")
    modes.add_parser("cmd", help="a Windows program, run through cmd.exe")
    opts, program = parse(parser)
    if opts.mode == "faults":
        print(";".join(names))
        sys.exit(0)
    if not program:
        parser.error(f"{opts.mode}: no PROGRAM after --")
    checks = {"cases": cases, "differential": differential, "console": console, "fault": fault, "cmd": cmd}
    sys.exit(0 if checks[opts.mode](program, opts) else 1)


if __name__ == "__main__":
    main()
