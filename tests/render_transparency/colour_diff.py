#!/usr/bin/python3
"""Compares the colours of two page rasters: colour_diff.py OURS REF prints "colour C max M".

render_diff.py forgives 64 in every channel, which blend modes and masks
pass even when they are wrong. Here both rasters are smoothed by a 3x3 box
filter; pixels at edges (where either raster's 3x3 neighbourhood spans more
than 48 in some channel) are left out, as antialiasing differs there. C is
the share of the remaining pixels whose colours differ by more than 16 in
some channel; M the largest difference over them.
"""

import sys

import numpy as np
from PIL import Image

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(__file__), "..", "oracles"))
import render_diff  # noqa: E402


def spread(a):
    lo = a.copy()
    hi = a.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            s = render_diff.shifted(a, dy, dx)
            lo = np.minimum(lo, s)
            hi = np.maximum(hi, s)
    return (hi - lo).max(axis=2)


def main(argv):
    if len(argv) != 3:
        print("usage: colour_diff.py OURS REF", file=sys.stderr)
        return 2
    a, b = render_diff.load(argv[1]), render_diff.load(argv[2])
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    a, b = a[:h, :w], b[:h, :w]
    flat = (spread(a) <= 48) & (spread(b) <= 48)
    d = np.abs(render_diff.box3(a) - render_diff.box3(b)).max(axis=2)
    n = int(flat.sum())
    c = float(((d > 16) & flat).sum()) / n if n else 0.0
    m = int(d[flat].max()) if n else 0
    print("colour %.4f max %d" % (c, m))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
