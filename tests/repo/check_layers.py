#!/usr/bin/python3
"""The layers go one way: no file includes a header of a layer above its own.

From the bottom up: the platform layers, the engine's folders in their order,
then the viewer and the PDF library layer (side by side, neither includes the
other), then the programs. A folder's own headers and those of every layer
below are allowed.

Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

SRC = sys.argv[1]
# Folder prefix -> rank; a file may include a header of a rank not above its
# own. The viewer and the PDF library share a rank but may not use each other.
RANKS = [
    ("platform/", 0),
    ("pdf/core/", 1),
    ("fonts/", 2),
    ("pdf/document/", 3),
    ("pdf/image/", 4),
    ("pdf/text/", 5),
    ("pdf/render/", 6),
    ("pdf/interactive/", 7),
    ("pdf/viewer/", 8),
    ("pdflib/", 8),
]
APART = {("pdf/viewer/", "pdflib/"), ("pdflib/", "pdf/viewer/")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    for prefix, rank in RANKS:
        if path.startswith(prefix):
            return prefix, rank
    # The programs, tools and tests stand above every layer.
    return None, 99


faults = []
for prefix, rank in RANKS:
    for top, _dirs, files in os.walk(os.path.join(SRC, prefix)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(top, name)
            rel = os.path.relpath(full, SRC)
            with open(full, encoding="utf-8", errors="surrogateescape") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        continue  # a header beside the file
                    other, other_rank = layer(target)
                    if other_rank > rank or (prefix, other) in APART:
                        faults.append(f"{rel}:{number}: includes {target}, a layer above {prefix}")

for fault in faults:
    print(fault)
if faults:
    print(f"check_layers: {len(faults)} include(s) against the layers' order", file=sys.stderr)
    sys.exit(1)
print("check_layers: every include goes down the layers")
