"""The corpus and the corpus sample of a sweep, as tests/support/test_support.h
finds and chooses them.

The corpus is ORVO_CORPUS_DIR when it is set, else the folder the build was
configured with (the sweep's argument).

With ORVO_CORPUS_SAMPLE=N (N > 1) a file is kept when the 32-bit FNV-1a hash
of "<sweep>/<file name>" is divisible by N; unset, every file is kept.
"""

import os


def corpus_dir(configured):
    return os.environ.get("ORVO_CORPUS_DIR") or configured


def sample():
    try:
        n = int(os.environ.get("ORVO_CORPUS_SAMPLE", "1"))
    except ValueError:
        n = 1
    return n if n > 1 else 1


def kept(sweep, path):
    n = sample()
    if n <= 1:
        return True
    h = 2166136261
    for c in (sweep + "/" + os.path.basename(path)).encode("utf-8"):
        h ^= c
        h = (h * 16777619) & 0xFFFFFFFF
    return h % n == 0
