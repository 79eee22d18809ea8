#!/usr/bin/env python3
"""What tempcheck does, checked from outside. Each mode is the test of the
same name: fault NAME is the test fault.NAME, and the test memcheck is the
mode cases under valgrind. PROGRAM is the command that starts tempcheck;
--windows says that it is a Windows program.
"""

import os
import random
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness
from harness import LOW, NORMAL, SHOWN, TIMEOUT, check_all, read_cases, report, run, shown, skip, verdict
from model import message


def cases(program, opts):
    """Every case of the table FILE: given its input, the program writes its
    message, nothing on standard error, and exits with status 0. Under
    valgrind (the test memcheck), every memory error and every leak that
    valgrind reports also fails."""
    table = read_cases(opts.file)
    failed = check_all(program, table)
    print(f"{len(table) - failed} of {len(table)} cases passed")
    return failed == 0


BOUNDS = [0, 1, 9, 10, 2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 2**32 + 1,
          2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 10**19, 10**20]
TAILS = [b"", b"\n", b"\r\n", b" 12", b"-4", b".5", b",000", b"x1F", b"e3", b"\x1a", b"\x00"]


def generate(rng):
    """One input, drawn from the shapes the reading rules care about."""
    ws = bytes(rng.choices(b"\t\n\v\f\r ", k=rng.choice([0, 0, 1, 2, 5, 4097])))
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
    if rng.random() < 0.3:
        tail = rng.randbytes(rng.randint(1, 4))
    else:
        tail = rng.choice(TAILS)
    data = bytearray(ws + sign + digits + tail)
    if rng.random() < 0.15:  # one stray byte anywhere
        data.insert(rng.randint(0, len(data)), rng.randrange(256))
    return bytes(data)


def differential(program, opts):
    """Generated inputs, drawn from the shapes that the reading rules care
    about, each answered as tests/model.py, the rules written anew, says,
    and as std::cin >> int reads it: tests/reference.cpp, built for this
    machine with the C++ compiler CXX. TEMPCHECK_SEED replays a run, whose
    seed it prints, and TEMPCHECK_RANDOM_COUNT sets how many inputs it
    makes."""
    if not opts.reference_cxx:
        skip("no C++ compiler for this machine was found to build the std::cin >> int reference")
    seed = int(os.environ.get("TEMPCHECK_SEED", opts.seed))
    count = int(os.environ.get("TEMPCHECK_RANDOM_COUNT", opts.count))
    print(f"seed {seed}, {count} inputs (replay with TEMPCHECK_SEED={seed})")
    rng = random.Random(seed)
    inputs = [generate(rng) for _ in range(count)]
    expected = [message(d) for d in inputs]
    read = reference_reads(opts.reference_cxx, inputs)
    disagree = [f"FAIL #{i}: input {shown(d)}: the model answers {'low' if m == LOW else 'normal'}, "
                f"but std::cin >> int reads a value {'below' if r == '-' else 'not below'} zero"
                for i, (d, m, r) in enumerate(zip(inputs, expected, read)) if (m == LOW) != (r == "-")]
    for line in disagree[:SHOWN]:
        print(line)
    failed = check_all(program, [(d, m, f"#{i}") for i, (d, m) in enumerate(zip(inputs, expected))])
    print(f"{count - len(disagree)} of {count} inputs read by std::cin >> int as the model reads them")
    print(f"{count - failed} of {count} inputs answered as the model answers them")
    return failed == 0 and not disagree


def reference_reads(compiler, inputs):
    """For each input, "-" where std::cin >> int reads a value below zero and
    "+" otherwise, from one run of tests/reference.cpp built with `compiler`."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.cpp")
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, "reference.exe" if os.name == "nt" else "reference")
        if os.path.splitext(os.path.basename(compiler))[0].lower() == "cl":  # MSVC
            command = [compiler, "/nologo", "/EHsc", "/O2", f"/Fe{exe}", f"/Fo{scratch}{os.sep}", source]
        else:
            command = [compiler, "-O2", "-o", exe, source]
        built = subprocess.run(command, capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"{shlex.join(command)} failed ({built.returncode}):\n{built.stdout}{built.stderr}")
        framed = b"".join(len(d).to_bytes(4, "little") + d for d in inputs)
        read = subprocess.run([exe], input=framed, capture_output=True, timeout=TIMEOUT)
    if read.returncode != 0 or len(read.stdout) != len(inputs) or set(read.stdout) - set(b"-+"):
        sys.exit(f"the reference failed ({read.returncode}): {shown(read.stdout)}, {shown(read.stderr)}")
    return read.stdout.decode("ascii")


# What a user types at a terminal, line by line, and the answer expected
# while the terminal is still open. The Enter key sends CR, which the Unix
# terminal driver hands on as LF and Wine's console reads itself. The end of
# input is Ctrl-D at the start of a line on Unix, Ctrl-Z then Enter on Windows.
ANSWER_WAIT = 30  # seconds for an answer once the line is in
SESSIONS = [
    ("blank lines, then -5", [b"\r", b" \t \r", b"\r"], b"-5\r", LOW),
    ("a blank line, then the end of input", [b"\r"], None, NORMAL),
]


def console(program, opts):
    """On a terminal the program waits through blank lines and answers as soon
    as a line with a number is entered, while the terminal is still open."""
    if os.name != "posix":
        skip("needs a pseudo-terminal, which this host does not have")
    end_of_input = b"\x1a\r" if opts.windows else b"\x04"
    wrong = []
    for name, blank_lines, line, expected in SESSIONS:
        problem = console_session(program, opts.windows, blank_lines, line or end_of_input, expected)
        if problem:
            wrong.append(f"{name}: {problem}")
    return report(wrong, "answered each entered line before the terminal closed")


def wait_for(condition):
    """Whether `condition()` came true within TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def terminal():
    """A pseudo-terminal, (master, slave), that does not echo what is typed."""
    import pty  # POSIX only
    import termios

    try:
        master, slave = pty.openpty()
    except OSError as error:  # a build chroot without /dev/pts, say
        skip(f"no pseudo-terminal can be opened here: {error}")
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO  # keep the typed lines out of what the terminal shows
    # Wine's console leaves the terminal's signal characters on, so that
    # Ctrl-Z would stop the program (SIGTSTP) before it could read the byte
    # that ends its input; with no suspend character the byte gets through.
    attrs[6][termios.VSUSP] = b"\0"
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def console_session(program, windows, blank_lines, line, expected):
    import termios

    master, slave = terminal()
    # Standard output and error are pipes, so that their bytes are the
    # program's own: Wine's console shows the text decoded as Latin-1.
    proc = subprocess.Popen(program, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    try:
        if windows:
            # Wine's console takes the terminal out of line mode once it is
            # up. What is typed before then the terminal driver has already
            # read as lines, with CR turned into LF, which the console then
            # takes for Ctrl-J: so type only once the console is reading.
            def canonical():
                return termios.tcgetattr(master)[3] & termios.ICANON

            wait_for(lambda: not canonical() or proc.poll() is not None)
            if canonical():
                return "Wine's console never took the terminal"
        for blank in blank_lines:
            os.write(master, blank)
        if select.select([proc.stdout], [], [], 0.5)[0] or proc.poll() is not None:
            return "answered or ended after blank lines only"
        os.write(master, line)
        out = b""
        deadline = time.monotonic() + ANSWER_WAIT
        while len(out) < len(expected):
            if not select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
                break
            chunk = os.read(proc.stdout.fileno(), 64)
            if not chunk:
                break
            out += chunk
        if not out:
            return f"no answer within {ANSWER_WAIT} s of the line {line!r}, with the terminal open"
        try:
            status = proc.wait(timeout=ANSWER_WAIT)
        except subprocess.TimeoutExpired:
            return f"answered {out!r} but did not exit within {ANSWER_WAIT} s"
        rest, err = proc.communicate()
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(master)
    return verdict(subprocess.CompletedProcess(program, status, out + rest, err), expected)


def hangup(program, opts):
    """A terminal that hangs up while the program waits for the rest of the
    number: "-5" and Ctrl-D hand the digits over without a line end, the
    program reads them, and then the terminal goes. The next read fails,
    which ends the input, and the digits read before it are the reading:
    the answer is low. Where the program's output is that terminal, the
    answer fails, and it says so, unless the answer comes before the
    hang-up is complete and is lost with the terminal. The hang-up also
    sends SIGHUP to the session's leader: the program itself where it leads
    the session, or an interactive login shell whose job it is, which
    passes the signal on. The program races the signal: what it wrote
    before the signal came stays written, and the signal ends it unless it
    has exited first."""
    if os.name != "posix":
        skip("needs a pseudo-terminal, which this host does not have")
    wrong = []
    problem = hangup_session(program, False, [(LOW, b"", 0)])
    if problem:
        wrong.append(f"not the controlling terminal: {problem}")
    problem = hangup_session(program, True, racing((LOW, b"", 0)))
    if problem:
        wrong.append(f"the session's leader: {problem}")
    shell = shutil.which("bash")
    if not shell:
        skip("a job of a login shell needs bash")
    for on_terminal in (False, True):
        problem = hangup_job(program, shell, on_terminal)
        if problem:
            wrong.append(f"a job of a login shell, its output {'the terminal' if on_terminal else 'a pipe'}: {problem}")
    return report(wrong, "the digits read before the hang-up made the reading, and SIGHUP ended the program "
                         "only as it raced it")


def racing(outcome):
    """What a run that ends as `outcome` (stdout, stderr, exit status) may
    leave when SIGHUP races it: the same, the same with the signal ending
    it after it has written, or the signal before it has written anything."""
    out, err, _ = outcome
    return [outcome, (out, err, -signal.SIGHUP), (b"", b"", -signal.SIGHUP)]


def judged(found, expected):
    """The problem with a run's (stdout, stderr, exit status), or None."""
    if found in expected:
        return None
    return f"stdout {found[0]!r}, stderr {found[1]!r}, exit status {found[2]}; expected one of {expected}"


def hangup_job(program, shell, on_terminal):
    """A login shell on a terminal of its own runs the program as a job, in a
    subshell that reports the job's status on a pipe. Once the job has the
    terminal, "-5" and Ctrl-D are typed; once the terminal holds them, the
    subshell starts the program; once the program has read them, the
    terminal hangs up."""
    import fcntl
    import termios

    master, slave = terminal()
    out, err, status, go = os.pipe(), os.pipe(), os.pipe(), os.pipe()
    command = shlex.join(program) + ("" if on_terminal else f" >&{out[1]}") + f" 2>&{err[1]}"
    line = (f"( trap : HUP; echo started >&{status[1]}; read -r _ <&{go[0]}; {command}; "
            f"echo $? >&{status[1]} )\r").encode()

    def session():
        signal.signal(signal.SIGHUP, signal.SIG_DFL)
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    # No start-up files and no history: HISTFILE empty, it writes none.
    env = {"PATH": os.environ.get("PATH", os.defpath), "TERM": "dumb", "PS1": "$ ", "HISTFILE": "", "HOME": os.devnull}
    shell_proc = subprocess.Popen([shell, "--noprofile", "--norc", "-il"], stdin=slave, stdout=slave, stderr=slave,
                                  start_new_session=True, preexec_fn=session, env=env,
                                  pass_fds=(out[1], err[1], status[1], go[0]))
    for end in (out[1], err[1], status[1], go[0]):
        os.close(end)

    def typed_ahead():
        return int.from_bytes(fcntl.ioctl(slave, termios.FIONREAD, bytes(4)), sys.byteorder)

    def job_has_terminal():  # in line mode, with nothing typed ahead
        return (os.tcgetpgrp(master) != shell_proc.pid and termios.tcgetattr(slave)[3] & termios.ICANON
                and typed_ahead() == 0)

    problem = None
    try:
        os.write(master, line)
        if not select.select([status[0]], [], [], TIMEOUT)[0]:
            problem = f"the shell did not start the job within {TIMEOUT} s"
        elif not wait_for(job_has_terminal):
            problem = f"the job did not take the terminal within {TIMEOUT} s"
        else:
            os.write(master, b"-5\x04")
            if not wait_for(lambda: typed_ahead() == 2):
                problem = f"the terminal did not take the line within {TIMEOUT} s"
            else:
                os.write(go[1], b"\n")
                if not wait_for(lambda: typed_ahead() == 0):
                    problem = f"the program did not read the line within {TIMEOUT} s"
    finally:
        os.close(go[1])
        os.close(slave)
        os.close(master)
    try:
        shell_proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        shell_proc.kill()
        shell_proc.wait()
        problem = problem or f"the shell was still running {TIMEOUT} s after the terminal hung up"
    said = {}
    for name, reader in (("out", out[0]), ("err", err[0]), ("status", status[0])):
        chunks = []
        while select.select([reader], [], [], TIMEOUT)[0]:
            chunk = os.read(reader, 4096)
            if not chunk:
                break
            chunks.append(chunk)
        os.close(reader)
        said[name] = b"".join(chunks)
    if problem:
        return problem
    # The shell's $?: 128 and the signal's number where a signal ended it.
    reported = said["status"].removeprefix(b"started\n").strip()
    if not reported.isdigit():
        return f"the job reported no exit status: {said['status']!r}"
    code = int(reported)
    found = (said["out"], said["err"], 128 - code if code > 128 else code)
    if on_terminal:  # the answer fails, and it says so, or is lost with the terminal
        return judged(found, racing((b"", write_error_text(b"Input/output error"), 1)) + [(b"", b"", 0)])
    return judged(found, racing((LOW, b"", 0)))


def hangup_session(program, controlling, expected):
    import fcntl
    import termios

    def session():
        # A session of its own, so that neither the session nor the signal
        # dispositions of whatever runs the tests count.
        signal.signal(signal.SIGHUP, signal.SIG_DFL)
        if controlling:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    master, slave = terminal()

    def typed_ahead():  # bytes the terminal holds, entered but not yet read
        return int.from_bytes(fcntl.ioctl(slave, termios.FIONREAD, bytes(4)), sys.byteorder)

    os.write(master, b"-5\x04")  # Ctrl-D in the middle of a line ends the line, not the input
    proc, problem = None, None
    try:
        if not wait_for(lambda: typed_ahead() == 2):
            problem = f"the terminal did not take the line within {TIMEOUT} s"
        else:
            proc = subprocess.Popen(program, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, preexec_fn=session)
            # Once the terminal holds nothing, the program has the digits;
            # only then does the terminal go, so that they cannot be lost
            # with it.
            if not wait_for(lambda: typed_ahead() == 0 or proc.poll() is not None):
                problem = f"the program did not read the line within {TIMEOUT} s"
    finally:
        os.close(slave)
        os.close(master)
    if proc is None:
        return problem
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return f"still running {TIMEOUT} s after the terminal hung up"
    return "; ".join(p for p in (problem, judged((out, err, proc.returncode), expected)) if p) or None


def write_error_text(reason, newline=b"\n"):
    return b"tempcheck: write error: " + reason + newline


def faults(windows):
    """The unusual standard streams, limits and signals tempcheck must cope
    with, and arguments, which it ignores. Each row: the runs it makes, each
    with the input on a pipe (or a function that makes it), the arguments,
    how its streams are set up (a function that gives Popen's arguments, or
    the reason it cannot here) and the expected stdout, exit status and
    stderr. A new fault is a new row; CMake makes a test fault.NAME of
    each."""
    newline = b"\r\n" if windows else b"\n"  # standard error is a text stream on Windows

    def write_error(reason):
        return write_error_text(reason, newline)

    # How a failed write ends: on Windows with the C runtime's reason.
    windows_write_error = re.compile(rb"tempcheck: write error(: [^\r\n]+)?\r\n")

    def failed_write(reason):
        return (1, windows_write_error if windows else write_error(reason))

    def signal_or(number):  # Unix's signal, which Windows does not have
        return failed_write(None) if windows else (-number, b"")

    return {
        "arguments": [(b"-5", ["5", "--help", "-"], None, LOW, 0, b""),
                      (b"5", ["-5", "--version"], None, NORMAL, 0, b"")],
        # A closed standard input must not let the "-5" on the pipe through.
        "stdin-closed": [(b"-5", [], closed(0), NORMAL, 0, b"")],
        "stdin-unreadable": [(None, [], stdin_unreadable, NORMAL, 0, b"")],
        # A read that fails after some input ends it there, as its end would.
        "stdin-read-error": [(None, [], stdin_nonblocking(b"-5"), LOW, 0, b""),
                             (None, [], stdin_nonblocking(b"-"), NORMAL, 0, b"")],
        # What ends the number, and all after it, stays for the next reader
        # of a file; a sign with no digit after it is taken. Line ends are
        # Windows' where one ends the number: the C runtime there counts
        # each line end it has read as CR LF.
        "stdin-file-rest": [(None, [], stdin_file(data, left), out, 0, b"")
                            for data, left, out in ((b"-5 rest", 2, LOW), (b" \n\t-5x", 5, LOW), (b"abc", 0, NORMAL),
                                                    (b"-x", 1, NORMAL), (b"+", 1, NORMAL), (b" \r\n", 3, NORMAL),
                                                    (b"\r\n-12\r\n7\r\n", 5, LOW),
                                                    (b" " * 5000 + b"-5 rest", 5002, LOW),
                                                    (b"-" + b"0" * 9000 + b"1\r\n", 9002, LOW))],
        # The program keeps no digit: a number far longer than the memory
        # it may use is read as any other.
        "out-of-memory": [(long_number, [], memory_limited, LOW, 0, b"")],
        # A signal while the program waits for the rest of its input ends it,
        # as it ends other programs that leave it at its default.
        "signal-while-reading": [(None, [], waiting_for_input(number), b"", -number, b"")
                                 for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)],
        "stdout-closed": [(b"-5", [], closed(1), b"", 1, write_error(b"Bad file descriptor"))],
        "stdout-full": [(b"-5", [], stdout_full, b"", 1, write_error(b"No space left on device"))],
        # Unix ends a writer to a pipe without a reader with SIGPIPE, unless
        # it ignores the signal; on Windows the write fails, with a reason
        # that the C runtime chooses.
        "stdout-reader-gone": [(b"-5", [], stdout_reader_gone(ignored), b"", *reader_gone)
                               for ignored, reader_gone in ((False, signal_or(signal.SIGPIPE)),
                                                            (True, failed_write(b"Broken pipe")))],
        # A file-size limit that the answer would pass: SIGXFSZ, or where
        # the signal is ignored, a failed write, each after the part of the
        # answer that fits below the limit.
        "stdout-file-too-large": [(data, [], stdout_file_limited(ignored, room, kept), b"", *too_large)
                                  for data, room, kept in ((b"-5", 0, b""), (b"7", 4, NORMAL[:4]))
                                  for ignored, too_large in ((False, signal_or(signal.SIGXFSZ)),
                                                             (True, failed_write(b"File too large")))],
    }


def closed(fd):
    def setup():
        if os.name != "posix":
            return "closing one of the program's streams needs a POSIX host"
        return {"preexec_fn": lambda: os.close(fd)}
    return setup


def stdin_unreadable():
    if os.name != "posix":
        return "an unreadable standard input needs a POSIX host"
    return {"stdin": os.open("/", os.O_RDONLY)}  # reading a directory fails


def stdin_file(data, left):
    """Standard input a file that holds `data`, which the program must leave
    at offset `left` for whatever reads it next."""
    def setup():
        held = tempfile.TemporaryFile()
        held.write(data)
        held.seek(0)

        def then():
            at = os.lseek(held.fileno(), 0, os.SEEK_CUR)
            held.close()
            return None if at == left else f"left the input at byte {at}, not at byte {left}"
        return {"stdin": os.dup(held.fileno()), "then": then}
    return setup


def waiting_for_input(number):
    """Standard input a pipe that holds whitespace and stays open: once the
    program has read the whitespace, it waits for more, and then the signal
    `number` is sent to it, at its default disposition and not blocked,
    whatever the caller left it at."""
    def setup():
        if os.name != "posix":
            return "signals need a POSIX host"
        import fcntl
        import termios

        reader, writer = os.pipe()
        os.write(writer, b" \n ")

        def default():
            signal.signal(number, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])

        def during(proc):
            def unread():
                return int.from_bytes(fcntl.ioctl(writer, termios.FIONREAD, bytes(4)), sys.byteorder)
            if not wait_for(lambda: unread() == 0 or proc.poll() is not None):
                return f"the program did not read its input within {TIMEOUT} s"
            proc.send_signal(number)
            return None
        return {"stdin": reader, "hold": writer, "preexec_fn": default, "during": during}
    return setup


def stdin_nonblocking(data):
    """Standard input a non-blocking pipe that holds `data` and stays open
    for writing: once `data` is read, the next read fails (EAGAIN) instead
    of waiting for more."""
    def setup():
        if os.name != "posix":
            return "a non-blocking pipe needs a POSIX host"
        reader, writer = os.pipe()
        os.write(writer, data)
        os.set_blocking(reader, False)
        return {"stdin": reader, "hold": writer}
    return setup


MEMORY_LIMIT = 32 << 20  # bytes of address space: ample to start, but not for the digits below


def long_number():
    return b"-" + b"9" * 32_000_000


def memory_limited():
    if not sys.platform.startswith("linux"):
        return "an address-space limit (RLIMIT_AS) is enforced by Linux alone"
    import resource  # POSIX only

    return {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))}


def stdout_full():
    if not os.path.exists("/dev/full"):
        return "there is no /dev/full here"
    return {"stdout": os.open("/dev/full", os.O_WRONLY)}


def stdout_reader_gone(ignored):
    """Standard output a pipe whose reader has gone; `ignored`: the program
    starts with SIGPIPE ignored, as a parent may leave it."""
    def setup():
        reader, writer = os.pipe()
        os.close(reader)
        return {"stdout": writer, **({"preexec_fn": lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)}
                                     if ignored else {})}
    return setup


FILLED = 1020  # bytes in the file before the program writes to it


def stdout_file_limited(ignored, room, kept):
    """Standard output a file of FILLED bytes, which the limit on the size of
    files that the program may write (RLIMIT_FSIZE) lets grow by `room`
    bytes; the program must leave it ending with `kept`, the part of its
    answer that fits."""
    def setup():
        if os.name != "posix":
            return "a limit on the size of files needs a POSIX host"
        import resource  # POSIX only

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (FILLED + room, FILLED + room))
            if ignored:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        out = tempfile.TemporaryFile()
        out.write(b"x" * FILLED)
        out.flush()

        def then():
            out.seek(FILLED)
            written = out.read()
            out.close()
            return None if written == kept else f"the file took {written!r}, not {kept!r}"
        return {"stdout": os.dup(out.fileno()), "preexec_fn": limit, "then": then}
    return setup


def fault(program, opts):
    """One row of the fault table in faults(): standard input closed,
    unreadable, failing once some input is read, or a file whose rest the
    program must leave unread; a number too long for the memory the program
    may use; standard output closed, full, a pipe whose reader has gone or a
    file at its size limit; a signal while the program waits for input; or
    arguments, which the program ignores. Each run's output, exit status and
    standard error are as the row says; a row is skipped where the host
    cannot set it up."""
    wrong = []
    for number, (data, args, setup, out, status, err) in enumerate(faults(opts.windows)[opts.name], 1):
        data = data() if callable(data) else data  # made only for the run that needs it
        streams = setup() if setup else {}
        if isinstance(streams, str):
            skip(streams)
        held = streams.pop("hold", None)  # an end of a pipe to keep open for the run
        during = streams.pop("during", None)  # what to do to the running program
        then = streams.pop("then", None)  # what to check once it has ended
        popen = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE, **streams}
        proc = subprocess.Popen(list(program) + args, stderr=subprocess.PIPE, **popen)
        for fd in (streams.get("stdin"), streams.get("stdout")):
            if isinstance(fd, int):
                os.close(fd)
        problems = []
        try:
            if during:
                problems.append(during(proc))
            got_out, got_err = proc.communicate(data if popen["stdin"] == subprocess.PIPE else None,
                                                timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            got_out, got_err = b"", f"(still running after {TIMEOUT} s)".encode()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if held is not None:
                os.close(held)
        problems.append(verdict(subprocess.CompletedProcess(program, proc.returncode, got_out or b"", got_err),
                                out, status, err))
        if then:
            problems.append(then())
        problem = "; ".join(p for p in problems if p)
        if problem:
            wrong.append(f"{opts.name}, run {number}, arguments {args}: {problem}")
    return report(wrong, f"{opts.name}: as expected")


# A batch file, so that %ERRORLEVEL% is read after each command has run, as
# at a prompt. "exit 7" first, so that a status of 0 must be tempcheck's own.
STATUS_BAT = b"""@echo off
cmd /c exit 7
tempcheck.exe < reading.txt > answer.txt
echo %ERRORLEVEL%
tempcheck.exe < zero.txt > zero-answer.txt
echo %ERRORLEVEL%
""".replace(b"\n", b"\r\n")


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
        files = {"reading.txt": b"\r\n-12\r\n7\r\n", "zero.txt": b"0\r\n", "status.bat": STATUS_BAT}
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

        def prompt(line, out):
            try:
                problem = verdict(run(emulator + ["cmd", "/c", line], None, cwd=folder, stdin=subprocess.DEVNULL), out)
            except subprocess.TimeoutExpired:
                problem = f"no answer within {TIMEOUT} s"
            if problem:
                wrong.append(f"{line}: {problem}")

        prompt("echo -5| tempcheck.exe", LOW)
        prompt("echo 0| tempcheck.exe", NORMAL)
        prompt("status.bat", b"0\r\n0\r\n")
        for name, out in (("answer.txt", LOW), ("zero-answer.txt", NORMAL)):
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    got = f.read()
            except FileNotFoundError:
                got = None
            if got != out:
                wrong.append(f"{name} holds {got!r}, expected {out!r}")
    return report(wrong, "cmd.exe: pipe, redirections and %ERRORLEVEL% as expected")


def fault_names(opts):
    """Prints the names of the fault table's rows, for CMake, which makes a
    test fault.NAME of each."""
    print(";".join(faults(opts.windows)))
    return True


def main():
    parser, modes = harness.script(__doc__)
    parser.add_argument("--windows", action="store_true", help="the program is a Windows program")
    harness.mode(modes, cases, runs=True).add_argument("file", metavar="FILE", help="the case table, tests/cases.txt")
    diff = harness.mode(modes, differential, runs=True)
    diff.add_argument("--count", type=int, default=3000, help="how many inputs (TEMPCHECK_RANDOM_COUNT overrides)")
    diff.add_argument("--seed", type=int, default=20240714, help="the generator's seed (TEMPCHECK_SEED overrides)")
    diff.add_argument("--reference-cxx", metavar="CXX", help="a C++ compiler for this machine, which builds the reference")
    harness.mode(modes, console, runs=True)
    harness.mode(modes, hangup, runs=True)
    # The same names for either kind of program; a Unix one runs on a Unix host.
    names = list(faults(windows=os.name != "posix"))
    harness.mode(modes, fault, runs=True).add_argument("name", metavar="NAME", choices=names, help=", ".join(names))
    harness.mode(modes, cmd, runs=True)
    harness.mode(modes, fault_names, name="faults")
    harness.main(parser, modes)


if __name__ == "__main__":
    main()
