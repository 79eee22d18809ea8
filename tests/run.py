#!/usr/bin/env python3
"""Black-box checks of tempcheck.

    run.py [--windows] cases FILE      -- PROGRAM...
    run.py [--windows] random [--count N] [--seed S] -- PROGRAM...
    run.py [--windows] console         -- PROGRAM...
    run.py [--windows] fault NAME      -- PROGRAM...
    run.py --windows cmd               -- PROGRAM...
    run.py [--windows] package GENERATOR CPACK CONFIG CASES [options] -- PROGRAM...
    run.py imports OBJDUMP EXE
    run.py version EXE VERSION DESCRIPTION
    run.py manpage FILE
    run.py skip REASON

PROGRAM is the command that starts tempcheck: the executable, behind an
emulator or valgrind where one is used. --windows says that it is a Windows
program. Exit status: 0 passed, 1 failed, 77 skipped (with the reason printed).
"""

import argparse
import ast
import concurrent.futures
import gzip
import os
import platform
import random
import re
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MANPAGE = os.path.join(os.path.dirname(HERE), "tempcheck.1")
sys.path.insert(0, HERE)
from model import LOW, NORMAL, message  # noqa: E402

SKIP = 77
SHOWN = 10  # failures printed in full
TIMEOUT = 120  # seconds for one run; generous for valgrind and Wine
MESSAGES = {"low": LOW, "normal": NORMAL}


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def run(program, data, args=()):
    return subprocess.run(list(program) + list(args), input=data, capture_output=True,
                          timeout=TIMEOUT)


def shown(data, limit=400):
    text = repr(data)
    return text if len(text) <= limit else f"{text[:limit]}... ({len(data)} bytes)"


def verdict(result, out, status=0, err=b""):
    """What is wrong with a finished run, or None."""
    wrong = []
    if result.stdout != out:
        wrong.append(f"stdout {shown(result.stdout)}, expected {out!r}")
    if result.stderr != err:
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
            label = f"{os.path.basename(path)}:{number}"
            cases.append((data, MESSAGES[match.group(1)], label))
    return cases


def cases(program, opts):
    table = read_cases(opts.file)
    failed = check_all(program, table)
    print(f"{len(table) - failed} of {len(table)} cases passed")
    return failed == 0


BOUNDS = [0, 1, 9, 10, 2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 2**32 + 1,
          2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 10**19, 10**20]
TAILS = [b"", b"\n", b"\r\n", b" 12", b"-4", b".5", b",000", b"x1F", b"e3", b"\x1a", b"\x00"]


def generate(rng):
    """One input, drawn from the shapes the reading rules care about."""
    ws = bytes(rng.choice(b"\t\n\v\f\r ") for _ in range(rng.choice([0, 0, 1, 2, 5])))
    sign = rng.choice([b"", b"", b"-", b"-", b"-", b"+", b"--", b"-+", b"+-", b"++"])
    kind = rng.randrange(5)
    if kind == 0:
        digits = b""
    elif kind == 1:
        digits = str(rng.randrange(1000)).encode()
    elif kind == 2:
        digits = str(rng.choice(BOUNDS) + rng.randint(-2, 2)).lstrip("-").encode()
    elif kind == 3:
        digits = bytes(rng.choice(b"0123456789") for _ in range(rng.randint(1, 40)))
    else:
        digits = b"0" * rng.randint(1, 4) + str(rng.randrange(10**rng.randint(0, 12))).encode()
    if rng.random() < 0.3:
        tail = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
    else:
        tail = rng.choice(TAILS)
    data = bytearray(ws + sign + digits + tail)
    if rng.random() < 0.15:  # one stray byte anywhere
        data.insert(rng.randint(0, len(data)), rng.randrange(256))
    return bytes(data)


def random_check(program, opts):
    seed = int(os.environ.get("TEMPCHECK_SEED", opts.seed))
    count = int(os.environ.get("TEMPCHECK_RANDOM_COUNT", opts.count))
    print(f"seed {seed}, {count} inputs (replay with TEMPCHECK_SEED={seed})")
    rng = random.Random(seed)
    inputs = [generate(rng) for _ in range(count)]
    failed = check_all(program, [(d, message(d), f"#{i}") for i, d in enumerate(inputs)])
    print(f"{count - failed} of {count} inputs agree with the model")
    return failed == 0


def console(program, opts):
    """On a terminal the program waits through blank lines and answers as soon
    as a line with a number is entered, while the input is still open."""
    if opts.windows or os.name != "posix":
        skip("needs a pseudo-terminal; a Windows console is not one")
    import pty
    import termios

    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO  # keep the typed lines out of the output
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(program, stdin=slave, stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    try:
        os.write(master, b"\n \t\n\n")
        if select.select([master], [], [], 0.5)[0] or proc.poll() is not None:
            print("FAIL: answered or ended after blank lines only")
            return False
        os.write(master, b"-5\n")
        out = b""
        deadline = time.monotonic() + TIMEOUT
        while len(out) < len(LOW) and select.select([master], [], [], deadline - time.monotonic())[0]:
            out += os.read(master, 64)
        status = proc.wait(timeout=TIMEOUT)  # the terminal is still open
        err = proc.stderr.read()
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
    wrong = verdict(subprocess.CompletedProcess(program, status, out, err), LOW)
    if wrong:
        print(f"FAIL: {wrong}")
        return False
    print("answered the entered line before the input ended")
    return True


# name: (stdout, exit status, stderr) expected. Where standard input is a
# pipe, it holds "-5", which a closed standard input must not let through.
STREAM_FAULTS = {
    "stdin-closed": (NORMAL, 0, b""),
    "stdin-unreadable": (NORMAL, 0, b""),
    "stdout-closed": (b"", 1, b"tempcheck: write error: Bad file descriptor\n"),
    "stdout-full": (b"", 1, b"tempcheck: write error: No space left on device\n"),
}


def fault(program, opts):
    """Unusual standard streams, and arguments, which are ignored."""
    name = opts.name
    if name == "arguments":
        wrong = verdict(run(program, b"-5", ["5", "--help", "-"]), LOW) or verdict(
            run(program, b"5", ["-5", "--version"]), NORMAL)
    else:
        if os.name != "posix":
            skip("closing or redirecting the child's streams needs a POSIX host")
        stdin, stdout, closed = subprocess.PIPE, subprocess.PIPE, None
        if name == "stdin-closed":
            closed = 0
        elif name == "stdin-unreadable":
            stdin = os.open("/", os.O_RDONLY)  # reading a directory fails
        elif name == "stdout-closed":
            closed = 1
        elif name == "stdout-full":
            if not os.path.exists("/dev/full"):
                skip("there is no /dev/full here")
            stdout = os.open("/dev/full", os.O_WRONLY)
        proc = subprocess.Popen(program, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=None if closed is None else (lambda: os.close(closed)))
        for fd in (stdin, stdout):
            if fd not in (subprocess.PIPE, None):
                os.close(fd)
        out, err = proc.communicate(None if stdin != subprocess.PIPE else b"-5", timeout=TIMEOUT)
        expected_out, status, expected_err = STREAM_FAULTS[name]
        if opts.windows:  # standard error is a text stream there
            expected_err = expected_err.replace(b"\n", b"\r\n")
        wrong = verdict(subprocess.CompletedProcess(program, proc.returncode, out or b"", err),
                        expected_out, status, expected_err)
    if wrong:
        print(f"FAIL {name}: {wrong}")
        return False
    print(f"{name}: as expected")
    return True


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
                result = subprocess.run(emulator + ["cmd", "/c", line], cwd=folder,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
                problem = verdict(result, out)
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
    for line in wrong:
        print(f"FAIL {line}")
    if not wrong:
        print("cmd.exe: pipe, redirections and %ERRORLEVEL% as expected")
    return not wrong


def gzip_problems(path):
    """What is wrong with a packed manual page: it must be the source's page,
    compressed as by gzip -9n (no file name, no time stamp, best compression)."""
    with open(path, "rb") as f:
        data = f.read()
    with open(MANPAGE, "rb") as f:
        page = f.read()
    wrong = []
    if data[:3] != b"\x1f\x8b\x08" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
        wrong.append(f"{os.path.basename(path)} is not compressed as gzip -9n would: header {data[:10].hex()}")
    elif gzip.decompress(data) != page:
        wrong.append(f"{os.path.basename(path)} is not tempcheck.1")
    return wrong


def unpack_zip(path, root, opts):
    stem = f"tempcheck-{opts.version}-win64"
    with zipfile.ZipFile(path) as archive:
        names = set(archive.namelist())
        archive.extractall(root)
    wrong = [] if os.path.basename(path) == f"{stem}.zip" else [f"named {os.path.basename(path)}, not {stem}.zip"]
    if names != {f"{stem}/tempcheck.exe", f"{stem}/README.txt"}:
        wrong.append(f"holds {sorted(names)}, expected {stem}/ with tempcheck.exe and README.txt")
    readme = os.path.join(root, stem, "README.txt")
    if os.path.exists(readme):
        with open(readme, "rb") as f:
            text = f.read()
        if not text.startswith(b"\xef\xbb\xbf") or text.count(b"\n") != text.count(b"\r\n"):
            wrong.append("README.txt is not UTF-8 with a byte-order mark and CR LF line ends")
    return os.path.join(root, stem, "tempcheck.exe"), wrong


def unpack_tgz(path, root, opts):
    stem = f"tempcheck-{opts.version}-{platform.system()}-{platform.machine()}"
    with tarfile.open(path) as archive:
        files = {m.name: m for m in archive.getmembers() if not m.isdir()}
        archive.extractall(root, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    program, page = f"{stem}/bin/tempcheck", f"{stem}/share/man/man1/tempcheck.1.gz"
    wrong = [] if os.path.basename(path) == f"{stem}.tar.gz" else [f"named {os.path.basename(path)}, not {stem}.tar.gz"]
    if set(files) != {program, page}:
        return None, wrong + [f"holds {sorted(files)}, expected {program} and {page}"]
    if files[program].mode & 0o755 != 0o755:
        wrong.append(f"{program} has mode {files[program].mode:o}")
    return os.path.join(root, program), wrong + gzip_problems(os.path.join(root, page))


def deb_fields(path):
    text = subprocess.run(["dpkg-deb", "-f", path], capture_output=True, text=True, check=True).stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def unpack_deb(path, root, opts):
    fields = deb_fields(path)
    wrong = []
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    expected = {"Package": "tempcheck", "Section": "utils", "Architecture": arch or fields.get("Architecture")}
    for key, value in expected.items():
        if fields.get(key) != value:
            wrong.append(f"{key}: {fields.get(key)!r}, expected {value!r}")
    deb_version = fields.get("Version", "")
    if not deb_version.startswith(opts.version + "-"):
        wrong.append(f"Version {deb_version!r} is not {opts.version} with a revision")
    if os.path.basename(path) != f"tempcheck_{deb_version}_{fields.get('Architecture')}.deb":
        wrong.append(f"named {os.path.basename(path)}, not as Debian names packages")
    description = fields.get("Description", "").split("\n")
    if len(description) < 2 or not description[0]:
        wrong.append(f"Description {description!r} lacks a short or a long description")
    if opts.static and "Depends" in fields:
        wrong.append(f"a static program depends on {fields['Depends']!r}")
    if not opts.static and "libc" not in fields.get("Depends", ""):
        wrong.append(f"a dynamic program has Depends {fields.get('Depends')!r}")
    listing = subprocess.run(["dpkg-deb", "-c", path], capture_output=True, text=True, check=True).stdout
    files = {line.split()[-1] for line in listing.splitlines() if not line.startswith("d")}
    program, page = "./usr/bin/tempcheck", "./usr/share/man/man1/tempcheck.1.gz"
    if files != {program, page}:
        return None, wrong + [f"holds {sorted(files)}, expected {program} and {page}"]
    subprocess.run(["dpkg-deb", "-x", path, root], check=True)
    return os.path.join(root, program), wrong + gzip_problems(os.path.join(root, page))


def package(program, opts):
    """Makes one package with cpack in a scratch directory, checks what it
    holds, and runs the program from it against the case table."""
    kind = opts.generator
    if kind == "DEB" and not shutil.which("dpkg-deb"):
        skip("dpkg-deb is not installed")
    *emulator, _ = program  # the built program's place is taken by the packed one
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([opts.cpack, "--config", opts.config, "-G", kind, "-C", opts.configuration,
                                 "-B", scratch], capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            print(f"FAIL: cpack -G {kind} ended with status {result.returncode}")
            return False
        made = [name for name in os.listdir(scratch) if os.path.isfile(os.path.join(scratch, name))]
        if len(made) != 1:
            print(f"FAIL: cpack -G {kind} made {made}, expected one package")
            return False
        path, root = os.path.join(scratch, made[0]), os.path.join(scratch, "unpacked")
        unpack = {"ZIP": unpack_zip, "TGZ": unpack_tgz, "DEB": unpack_deb}[kind]
        exe, wrong = unpack(path, root, opts)
        for line in wrong:
            print(f"FAIL {made[0]}: {line}")
        table = read_cases(opts.cases)
        failed = check_all(emulator + [exe], table) if exe and os.path.exists(exe) else len(table)
        print(f"{made[0]}: {len(table) - failed} of {len(table)} cases passed by the packed program")
    return not wrong and failed == 0


def version(exe, expected, description):
    """The version resource: the numbers in its fixed part, and the strings
    that Windows shows in the file's properties."""
    with open(exe, "rb") as f:
        data = f.read()
    wrong = []
    numbers = [int(n) for n in expected.split(".")] + [0, 0, 0]
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = data.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    if fixed < 0:
        wrong.append("no version resource")
    else:
        file_ms, file_ls, product_ms, product_ls = (int.from_bytes(data[fixed + o:fixed + o + 4], "little")
                                                    for o in (8, 12, 16, 20))
        if (file_ms, file_ls, product_ms, product_ls) != (ms, ls, ms, ls):
            wrong.append(f"fixed file and product versions {file_ms:x}.{file_ls:x} {product_ms:x}.{product_ls:x}, "
                         f"expected {ms:x}.{ls:x}")
    strings = {"FileVersion": expected, "ProductVersion": expected, "ProductName": "tempcheck",
               "OriginalFilename": "tempcheck.exe", "FileDescription": description}
    for key, value in strings.items():
        at = data.find((key + "\0").encode("utf-16-le"))
        found = None
        if at >= 0:
            at += 2 * (len(key) + 1)
            while data[at:at + 2] == b"\0\0":  # the padding to the value
                at += 2
            end = at
            while data[end:end + 2] != b"\0\0":
                end += 2
            found = data[at:end].decode("utf-16-le")
        if found != value:
            wrong.append(f"{key} is {found!r}, expected {value!r}")
    for line in wrong:
        print(f"FAIL: {line}")
    if not wrong:
        print(f"version resource: {expected}, {description!r}")
    return not wrong


def manpage(page):
    """The manual page formats without a warning, on a plain ASCII device as on
    a UTF-8 one, and has the sections a reader looks for."""
    if not shutil.which("man"):
        skip("man is not installed")
    wrong = []
    for locale in ("C", "C.UTF-8"):
        env = dict(os.environ, LC_ALL=locale, MANWIDTH="80")
        shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, env=env, timeout=TIMEOUT)
        if shown.returncode != 0 or shown.stderr:
            wrong.append(f"LC_ALL={locale}: status {shown.returncode}, {shown.stderr.decode(errors='replace')!r}")
        for section in (b"NAME", b"SYNOPSIS", b"DESCRIPTION", b"EXIT STATUS"):
            if not re.search(rb"^" + section + rb"$", shown.stdout, re.MULTILINE):
                wrong.append(f"LC_ALL={locale}: no section {section.decode()}")
    for line in wrong:
        print(f"FAIL: {line}")
    return not wrong


SYSTEM_DLL = re.compile(r"(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll", re.IGNORECASE)


def imports(objdump, exe):
    """The .exe is a 64-bit console program that needs only DLLs that every
    Windows has, so that copying the one file is enough."""
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    wrong = []
    for needed in (r"file format pei-x86-64", r"Magic\s+020b\s+\(PE32\+\)", r"Subsystem\s+00000003\s+\(Windows CUI\)"):
        if not re.search(needed, headers):
            wrong.append(f"no '{needed}' in the headers")
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    if not dlls:
        wrong.append("no import table found")
    wrong += [f"imports {dll}, which is not a system DLL" for dll in dlls if not SYSTEM_DLL.fullmatch(dll)]
    for line in wrong:
        print(f"FAIL: {line}")
    print(f"imports: {', '.join(dlls)}")
    return not wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--windows", action="store_true", help="the program is a Windows program")
    modes = parser.add_subparsers(dest="mode", required=True)
    modes.add_parser("cases").add_argument("file")
    rand = modes.add_parser("random")
    rand.add_argument("--count", type=int, default=3000, help="how many inputs (TEMPCHECK_RANDOM_COUNT overrides)")
    rand.add_argument("--seed", type=int, default=20240714, help="the generator's seed (TEMPCHECK_SEED overrides)")
    modes.add_parser("console")
    modes.add_parser("cmd")
    modes.add_parser("fault").add_argument("name", choices=sorted(STREAM_FAULTS) + ["arguments"])
    modes.add_parser("skip").add_argument("reason")
    pkg = modes.add_parser("package")
    pkg.add_argument("generator", choices=["ZIP", "TGZ", "DEB"])
    for name in ("cpack", "config", "cases"):
        pkg.add_argument(name)
    pkg.add_argument("--configuration", default="Release", help="the build configuration to pack")
    pkg.add_argument("--version", required=True, help="the project's version")
    pkg.add_argument("--static", action="store_true", help="the program is linked fully statically")
    ver = modes.add_parser("version")
    for name in ("exe", "version", "description"):
        ver.add_argument(name)
    modes.add_parser("manpage").add_argument("page")
    imp = modes.add_parser("imports")
    imp.add_argument("objdump")
    imp.add_argument("exe")

    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    opts = parser.parse_args(argv[:split])
    program = argv[split + 1:]
    if opts.mode == "skip":
        skip(opts.reason)
    if opts.mode == "imports":
        sys.exit(0 if imports(opts.objdump, opts.exe) else 1)
    if opts.mode == "version":
        sys.exit(0 if version(opts.exe, opts.version, opts.description) else 1)
    if opts.mode == "manpage":
        sys.exit(0 if manpage(opts.page) else 1)
    if not program:
        parser.error("no program given after --")
    checks = {"cases": cases, "random": random_check, "console": console, "fault": fault, "cmd": cmd,
              "package": package}
    sys.exit(0 if checks[opts.mode](program, opts) else 1)


if __name__ == "__main__":
    main()
