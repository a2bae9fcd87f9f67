#!/usr/bin/python3
"""Makes the files the viewer benchmark opens, in FOLDER (kept between runs):

  scan1.pdf    one A4 page, a 300-dpi grey JPEG scan (2480 x 3508)
  scan100.pdf  a hundred such pages
  scan20.pdf   twenty of them (the fast paging run)
  bilevel.pdf  four A4 pages, 1-bit CCITT G4 scans at 300 dpi
  text.pdf     300 pages of text (Helvetica, 60 lines a page)

Every scan page carries black bars whose places spell its page number, so a
page looks unlike its neighbours wherever a viewer puts it; between them lies
a noisy grey ground, as a scan has.  Needs cjpeg, img2pdf and ImageMagick's
convert.  usage: make_viewer_files.py FOLDER"""

import os
import random
import subprocess
import sys

W, H = 2480, 3508
BARS = 12  # bars of the page number, least bit on top


def ground_rows(rng, count, grey):
    rows = []
    for _ in range(count):
        base = bytes(rng.randrange(grey - 24, grey + 8) for _ in range(W // 8))
        rows.append(bytes(b for b in base for _ in range(8)))
    return rows


def page_pgm(index, rows, bilevel):
    """A PGM (or PBM) of page `index` (from 0)."""
    code = index + 1
    band = H // (BARS * 2 + 1)
    black_row = bytes(W) if not bilevel else None
    out = bytearray()
    if bilevel:
        out += b"P4\n%d %d\n" % (W, H)
        stride = (W + 7) // 8
        white = bytes(stride)
        # A left block always, then the number's bars across the page.
        block = bytes([0xFF] * (stride // 5)) + bytes(stride - stride // 5)
        full = bytes([0xFF] * stride)
        for y in range(H):
            slot = y // band
            if slot % 2 == 1 and (code >> (slot // 2)) & 1:
                out += full
            elif slot % 2 == 1:
                out += block
            else:
                out += white
        return bytes(out)
    out += b"P5\n%d %d\n255\n" % (W, H)
    left = bytes(W // 5)
    for y in range(H):
        slot = y // band
        ground = rows[(y * 7 + index) % len(rows)]
        if slot % 2 == 1 and (code >> (slot // 2)) & 1:
            out += black_row
        elif slot % 2 == 1:
            out += left + ground[W // 5:]
        else:
            out += ground
    return bytes(out)


def scans(folder, name, count, rows):
    target = os.path.join(folder, name)
    if os.path.exists(target):
        return
    jpegs = []
    for i in range(count):
        pgm = os.path.join(folder, "page.pgm")
        with open(pgm, "wb") as f:
            f.write(page_pgm(i, rows, False))
        jpg = os.path.join(folder, "%s-%03d.jpg" % (name, i))
        subprocess.run(["cjpeg", "-quality", "60", "-grayscale", "-outfile", jpg, pgm], check=True)
        jpegs.append(jpg)
    subprocess.run(["img2pdf", "--pagesize", "A4", "-o", target + ".part"] + jpegs, check=True)
    os.replace(target + ".part", target)
    for j in jpegs:
        os.remove(j)


def bilevel(folder):
    target = os.path.join(folder, "bilevel.pdf")
    if os.path.exists(target):
        return
    tiffs = []
    for i in range(4):
        pbm = os.path.join(folder, "page.pbm")
        with open(pbm, "wb") as f:
            f.write(page_pgm(i, None, True))
        tif = os.path.join(folder, "bilevel-%d.tif" % i)
        subprocess.run(["convert", pbm, "-density", "300", "-units", "PixelsPerInch", "-compress", "Group4", tif],
                       check=True)
        tiffs.append(tif)
    subprocess.run(["img2pdf", "-o", target + ".part"] + tiffs, check=True)
    os.replace(target + ".part", target)
    for t in tiffs:
        os.remove(t)


def text(folder, pages=300):
    target = os.path.join(folder, "text.pdf")
    if os.path.exists(target):
        return
    rng = random.Random(11)
    words = ["scan", "page", "record", "check", "transfer", "note", "archive", "folder", "number", "signed",
             "document", "protocol", "office", "letter", "date", "receipt", "the", "of", "and", "to", "in"]
    objects = []  # bodies, object k + 1 at index k

    def add(body):
        objects.append(body)
        return len(objects)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_obj = add(b"")  # filled below
    kids = []
    for p in range(pages):
        lines = [b"BT /F1 10 Tf 13 TL 56 800 Td"]
        lines.append(b"/F1 18 Tf (Page %d) Tj T* /F1 10 Tf" % (p + 1))
        for _ in range(58):
            line = " ".join(rng.choice(words) for _ in range(rng.randrange(10, 16)))
            lines.append(b"T* (" + line.encode() + b") Tj")
        lines.append(b"ET")
        stream = b"\n".join(lines)
        content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                        b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (pages_obj, content, font)))
    objects[pages_obj - 1] = (b"<< /Type /Pages /Count %d /Kids [" % pages +
                              b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for k, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (k + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(target, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rows = ground_rows(random.Random(5), 16, 200)
    scans(folder, "scan1.pdf", 1, rows)
    scans(folder, "scan20.pdf", 20, rows)
    scans(folder, "scan100.pdf", 100, rows)
    bilevel(folder)
    text(folder)
    for leftover in ("page.pgm", "page.pbm"):
        path = os.path.join(folder, leftover)
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
