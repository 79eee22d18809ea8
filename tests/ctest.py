#!/usr/bin/env python3
"""`skipped JUNIT`: after CTest's summary, why each test that did not run
skipped, from the test presets' JUnit report. `wine start|stop SERVER
WINE...`: one wineserver for the whole run; the prefix is made under a server
of its own, since a server already running leaves RpcSs unable to start and
Wine's desktop waiting ten seconds for it at every pause."""

import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def skipped(junit):
    reasons = [
        f"  {case.get('name')}: {case.findtext('system-out').split(chr(10))[0][len('skipped: '):]}"
        for case in ElementTree.parse(junit).getroot().iter("testcase")
        if case.find("skipped") is not None
        and (case.findtext("system-out") or "").startswith("skipped: ")
    ]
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
        if os.path.exists(sys.argv[2]):
            skipped(sys.argv[2])
    else:
        wine(sys.argv[2], sys.argv[4:], sys.argv[3])
