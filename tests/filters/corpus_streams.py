#!/usr/bin/python3
"""Compares the decoded data of every stream whose filters the engine decodes
itself with qpdf's (through pikepdf, at qpdf's default decode level, the data
of qpdf --filtered-stream-data), through the probe program. Each file is
opened once on either side; a stream qpdf warns about is passed over, and a
file qpdf warns about as a whole (not about one object) is passed over.

usage: corpus_streams.py PDFPROBE FOLDER [MAX_FILES]
Prints one line per difference and a summary; exits 1 on any difference."""
import os
import re
import subprocess
import sys
import tempfile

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


def compare_fax_images(probe, path, pdf):
    """Fax images against pdfimages, whose PBM files hold 1 for black where
    the decoded samples (DeviceGray) hold 0. Returns (compared, differing)."""
    listing = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, timeout=60)
    rows = [line.split() for line in listing.stdout.splitlines()[2:]]
    rows = [r for r in rows if len(r) >= 12 and r[2] == "image" and r[8] == "ccitt"]
    if not rows:
        return 0, 0
    compared = differing = 0
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdfimages", path, os.path.join(tmp, "i")], capture_output=True, timeout=120)
        for r in rows:
            num, width, height, number = int(r[1]), int(r[3]), int(r[4]), int(r[10])
            obj = pdf.get_object((number, 0))
            if filters_of(obj) not in (["/CCITTFaxDecode"], ["/CCF"]) or "/Decode" in obj:
                continue
            name = os.path.join(tmp, "i-%03d.pbm" % num)
            if not os.path.exists(name):
                continue
            pbm = open(name, "rb").read()
            header = b"P4\n%d %d\n" % (width, height)
            if not pbm.startswith(header):
                continue
            line = (width + 7) // 8
            mask = (0xFF << (8 - width % 8)) & 0xFF if width % 8 else 0xFF

            def masked(data):
                data = bytearray(data)
                for row in range(len(data) // line):
                    data[row * line + line - 1] &= mask
                return bytes(data)

            ours = subprocess.run([probe, "stream", path, str(number)], capture_output=True, timeout=60).stdout
            compared += 1
            if masked(bytes(255 - b for b in ours)) != masked(pbm[len(header):]):
                differing += 1
                print("DIFF fax image %s %d: ours %d bytes, pdfimages %d" % (path, number, len(ours),
                                                                            len(pbm) - len(header)))
    return compared, differing


def main():
    probe, folder = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    # A corpus sweep names itself: under ORVO_CORPUS_SAMPLE it takes a sample.
    # "@fixtures": the files the fixture step makes (its folder and "matrix"),
    # not those other test programs keep in subfolders of it.
    sweep = sys.argv[4] if len(sys.argv) > 4 else ""
    files = []
    for root, _, names in os.walk(folder):
        if sweep == "@fixtures" and os.path.relpath(root, folder) not in (".", "matrix"):
            continue
        files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    files.sort()
    if sweep and sweep != "@fixtures":
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
        import corpus_sample
        files = [f for f in files if corpus_sample.kept(sweep, f)]
        if corpus_sample.sample() > 1:
            print("corpus sample: %d files (ORVO_CORPUS_SAMPLE=%d)" % (len(files), corpus_sample.sample()))
    if limit:
        files = files[:limit]
    compared = differing = fax_images = 0
    for path in files:
        try:
            with pikepdf.open(path) as pdf:
                # get_warnings() hands over the warnings since its last call
                # and clears them: first those of opening the file.
                file_warned = bool(pdf.get_warnings())
                numbers = []
                fax = False
                for obj in pdf.objects:
                    if isinstance(obj, pikepdf.Stream) and obj.objgen[0] > 0:
                        names = filters_of(obj)
                        if names and all(n in OURS for n in names):
                            numbers.append(obj.objgen[0])
                        fax = fax or "/CCITTFaxDecode" in names or "/CCF" in names
                warned = set()
                for text in pdf.get_warnings():
                    found = re.search(r"\(object (\d+) \d+", str(text))
                    if found:
                        warned.add(int(found.group(1)))
                    else:
                        file_warned = True
                if fax and not known(path, 0):
                    c, d = compare_fax_images(probe, path, pdf)
                    compared += c
                    fax_images += c
                    differing += d
                expected = {}
                for n in [] if file_warned else numbers:
                    if n in warned or known(path, n):
                        continue
                    pdf.get_warnings()  # each call hands over and clears the warnings so far
                    try:
                        data = pdf.get_object((n, 0)).read_bytes()
                    except Exception:
                        continue  # qpdf itself cannot decode it cleanly
                    if not pdf.get_warnings():
                        expected[n] = data
        except Exception:
            continue
        if not expected:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            wanted = sorted(expected)
            for start in range(0, len(wanted), 1000):
                chunk = wanted[start:start + 1000]
                try:
                    subprocess.run([probe, "stream", path] + [str(n) for n in chunk] + ["--into=" + tmp],
                                   capture_output=True, timeout=60 + len(chunk))
                except subprocess.TimeoutExpired:
                    pass  # the streams it did not write count as missing
            for n in wanted:
                name = os.path.join(tmp, str(n))
                ours = open(name, "rb").read() if os.path.exists(name) else None
                compared += 1
                if ours != expected[n]:
                    differing += 1
                    state = "unreadable" if os.path.exists(name + ".err") else "missing"
                    print("DIFF %s %d: ours %s, qpdf %d bytes" %
                          (path, n, "%d bytes" % len(ours) if ours is not None else state, len(expected[n])))
    print("compared %d streams (%d of them fax images against pdfimages), %d differ" %
          (compared, fax_images, differing))
    return 1 if differing or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
