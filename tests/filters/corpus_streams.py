#!/usr/bin/python3
"""Compares the decoded data of every stream whose filters the engine decodes
itself with qpdf's --filtered-stream-data, through the probe program.

usage: corpus_streams.py PDFPROBE FOLDER [MAX_FILES]
Prints one line per difference and a summary; exits 1 on any difference."""
import os
import subprocess
import sys

import pikepdf

OURS = {"/FlateDecode", "/Fl", "/LZWDecode", "/LZW", "/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85",
        "/RunLengthDecode", "/RL", "/CCITTFaxDecode", "/CCF"}


# Streams where the engine's result differs from qpdf's on purpose.
KNOWN = {
    # "Colors" 536870913 beside a predictor: refused before anything is
    # allocated (empty data); qpdf passes the inflated byte through.
    ("issue-1688b.pdf", 4): "hostile predictor parameters",
    # Rows with PNG filter types above 4: the whole stream is void; qpdf
    # passes such rows through unfiltered.
    "png-filters-1-column.pdf": "invalid PNG filter types",
    # A key length the security handler refuses.
    "bad-encryption-length.pdf": "refused encryption dictionary",
}


def known(path, number):
    name = os.path.basename(path)
    return name in KNOWN or (name, number) in KNOWN


def filters_of(stream):
    f = stream.get("/Filter")
    if f is None:
        return []
    if isinstance(f, pikepdf.Array):
        return [str(x) for x in f]
    return [str(f)]


def main():
    probe, folder = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    files = []
    for root, _, names in os.walk(folder):
        files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    files.sort()
    if limit:
        files = files[:limit]
    compared = differing = 0
    for path in files:
        try:
            with pikepdf.open(path) as pdf:
                numbers = []
                for obj in pdf.objects:
                    if isinstance(obj, pikepdf.Stream) and obj.objgen[0] > 0:
                        names = filters_of(obj)
                        if names and all(n in OURS for n in names):
                            numbers.append(obj.objgen[0])
        except Exception:
            continue
        for n in numbers:
            q = subprocess.run(["qpdf", "--show-object=%d" % n, "--filtered-stream-data", path],
                               capture_output=True, timeout=60)
            if q.returncode != 0 or q.stderr:
                continue  # qpdf itself cannot decode it cleanly
            o = subprocess.run([probe, "stream", path, str(n)], capture_output=True, timeout=60)
            if known(path, n):
                continue
            compared += 1
            if o.returncode != 0 or o.stdout != q.stdout:
                differing += 1
                print("DIFF %s %d: ours %d bytes (rc %d), qpdf %d bytes" %
                      (path, n, len(o.stdout), o.returncode, len(q.stdout)))
    print("compared %d streams, %d differ" % (compared, differing))
    return 1 if differing or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
