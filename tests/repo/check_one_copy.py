#!/usr/bin/python3
"""One copy of every file: no two files of the tree have the same bytes
(links aside: a link is the way one file serves two names), and the
generated standard-14 metrics are what the one set of AFM files gives.

The files are those git tracks when the tree is a checkout, else every file
below the tree but the build trees. Empty files are passed over.

Usage: check_one_copy.py SOURCE_DIR
"""
import collections
import hashlib
import os
import subprocess
import sys

SRC = sys.argv[1]


def tree_files():
    r = subprocess.run(["git", "-C", SRC, "ls-files", "-z"], capture_output=True)
    if r.returncode == 0 and r.stdout:
        return [n.decode("utf-8", "surrogateescape") for n in r.stdout.split(b"\0") if n]
    names = []
    for top, dirs, files in os.walk(SRC):
        dirs[:] = [d for d in dirs if not (d.startswith("build") or d.startswith("."))]
        names += [os.path.relpath(os.path.join(top, f), SRC) for f in files]
    return names


by_hash = collections.defaultdict(list)
count = 0
for name in tree_files():
    path = os.path.join(SRC, name)
    if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) == 0:
        continue
    with open(path, "rb") as f:
        by_hash[hashlib.sha256(f.read()).hexdigest()].append(name)
    count += 1
failures = 0
for names in by_hash.values():
    if len(names) > 1:
        print("FAIL: the same bytes stand in %s" % ", ".join(sorted(names)))
        failures += 1

# The PDF fonts' standard-14 metrics come from the AFM files the font code reads.
r = subprocess.run(["/usr/bin/python3", os.path.join(SRC, "pdf", "text", "data", "generate_standard14.py"), "--check"],
                   capture_output=True, text=True)
if r.returncode != 0:
    print("FAIL: " + (r.stdout + r.stderr).strip())
    failures += 1
print("%d files read, %d stored more than once" % (count, failures))
sys.exit(1 if failures else 0)
