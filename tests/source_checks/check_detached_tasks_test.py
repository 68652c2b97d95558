#!/usr/bin/env python3
"""Runs the check of dropped tasks on the samples next to this file and
fails unless it reports exactly the lines marked "// finding" there, and
exits with a failure for them."""

import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
samples = os.path.join(here, "samples")
files = sorted(os.path.join(samples, name) for name in os.listdir(samples))

expected = set()
for path in files:
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if re.search(r"//\s*finding\s*$", line):
                expected.add((os.path.relpath(path, root), number))

run = subprocess.run([sys.executable, os.path.join(root, "scripts", "check-detached-tasks"), root, "--files"] + files,
                     cwd=root, capture_output=True, text=True)
reported = set()
for line in run.stdout.splitlines():
    found = re.match(r"(.+?):(\d+): ", line)
    if found:
        reported.add((found.group(1), int(found.group(2))))

failed = False
for path, number in sorted(expected - reported):
    print("%s:%d: not reported" % (path, number))
    failed = True
for path, number in sorted(reported - expected):
    print("%s:%d: reported, but it is no fault" % (path, number))
    failed = True
if run.returncode != 1:
    print("the check exited with %d instead of 1" % run.returncode)
    failed = True
if not expected:
    print("no sample line is marked")
    failed = True
print(run.stdout, end="")
sys.exit(1 if failed else 0)
