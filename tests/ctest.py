#!/usr/bin/env python3
"""`skipped DIR`: after CTest's summary, why each test that did not run skipped, from the log
that the run is writing in DIR (Testing/Temporary), LastTest.log.tmp, or with ctest -T Test
LastTest_TAG.log.tmp, which CTest names LastTest*.log once it has run this.
`wine start|stop SERVER WINE...`: one wineserver for the whole run; the prefix is made under a
server of its own, since a server already running leaves RpcSs unable to start and Wine's desktop
waiting ten seconds for it at every pause."""

import glob
import os
import re
import subprocess
import sys


def skipped(directory):
    logs = glob.glob(os.path.join(directory, "LastTest*.log.tmp"))
    if not logs:
        return
    with open(max(logs, key=os.path.getmtime), encoding="utf-8", errors="replace") as f:
        runs = re.split(r"^\d+/\d+ Testing: ", f.read(), flags=re.M)[1:]
    reasons = []
    for run in runs:
        name = run.split("\n", 1)[0]
        said = re.search(r"^Output:\n-+\nskipped: (.*)$", run, re.M)
        if said and "\nTest Failed" not in run:
            reasons.append(f"  {name}: {said.group(1)}")
    if reasons:
        print("Why they did not run:", *reasons, sep="\n")


def wine(action, wine, server):
    quiet = {
        "stdin": subprocess.DEVNULL,
        "stdout": subprocess.DEVNULL,
        "stderr": subprocess.DEVNULL,
    }
    subprocess.run([server, "-k"], **quiet)  # one that a run left behind, or this run's at its end
    if action == "start":
        os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
        os.makedirs(os.environ["XDG_RUNTIME_DIR"], exist_ok=True)
        subprocess.run([server, "-w"], **quiet)
        subprocess.run([*wine, "wineboot", "-i"], check=True, **quiet)
        subprocess.run([server, "-w"], **quiet)
        subprocess.run([server, "-p"], check=True, **quiet)
        # The first program under a new server starts Wine's services, which
        # would hold on to that program's pipes: wineboot starts them here.
        subprocess.run([*wine, "wineboot", "-i"], check=True, **quiet)


if __name__ == "__main__":
    if sys.argv[1] == "skipped":
        skipped(sys.argv[2])
    else:
        wine(sys.argv[2], sys.argv[4:], sys.argv[3])
