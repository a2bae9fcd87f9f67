#!/usr/bin/python3
"""Compares two page rasters: render_diff.py OURS REF prints "diff D ink K".

Both rasters are smoothed by a 3x3 box filter. A pixel differs when no pixel
within one pixel of it in the other raster is within 64 in every channel,
tested both ways. D = differing pixels / pixels below 250 (in some channel)
in either raster. K = the share of the reference's ink (a channel below 207,
unsmoothed) that has ink within one pixel in ours. Rasters whose sizes differ
by one pixel are compared over their common part; larger differences print
"size W1xH1 W2xH2" and exit with status 1.

A page agrees when the sizes differ by at most 1, D <= 0.10 and K >= 0.90
(--check exits 0 only then).
"""

import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def shifted(a, dy, dx):
    """a shifted by (dy, dx) with its edges repeated."""
    h, w = a.shape[:2]
    p = np.pad(a, ((1, 1), (1, 1)) + ((0, 0),) * (a.ndim - 2), mode="edge")
    return p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]


def box3(a):
    total = np.zeros(a.shape, dtype=np.int32)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            total += shifted(a, dy, dx)
    return (total // 9).astype(np.int16)


def unmatched(a, b):
    """Pixels of a with no pixel of b within one pixel and 64 in every channel."""
    matched = np.zeros(a.shape[:2], dtype=bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            matched |= (np.abs(a - shifted(b, dy, dx)) <= 64).all(axis=2)
    return ~matched


def near(mask):
    out = np.zeros(mask.shape, dtype=bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            out |= shifted(mask, dy, dx)
    return out


def compare(ours, ref):
    h = min(ours.shape[0], ref.shape[0])
    w = min(ours.shape[1], ref.shape[1])
    a, b = ours[:h, :w], ref[:h, :w]
    sa, sb = box3(a), box3(b)
    differing = unmatched(sa, sb) | unmatched(sb, sa)
    inked = (sa < 250).any(axis=2) | (sb < 250).any(axis=2)
    n = int(inked.sum())
    d = float((differing & inked).sum()) / n if n else 0.0
    ink_ref = (b < 207).any(axis=2)
    ink_ours = (a < 207).any(axis=2)
    m = int(ink_ref.sum())
    k = float((ink_ref & near(ink_ours)).sum()) / m if m else 1.0
    return d, k


def main(argv):
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    if len(args) != 2:
        print("usage: render_diff.py OURS REF [--check]", file=sys.stderr)
        return 2
    ours, ref = load(args[0]), load(args[1])
    if abs(ours.shape[0] - ref.shape[0]) > 1 or abs(ours.shape[1] - ref.shape[1]) > 1:
        print("size %dx%d %dx%d" % (ours.shape[1], ours.shape[0], ref.shape[1], ref.shape[0]))
        return 1
    d, k = compare(ours, ref)
    print("diff %.4f ink %.4f" % (d, k))
    if check:
        return 0 if d <= 0.10 and k >= 0.90 else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
