#!/usr/bin/python3
"""Fixtures of the appearance tests, made with pikepdf.

Usage: appearance_fixtures.py FOLDER [CORPUS]

Writes into FOLDER:
  own-shapes.pdf      squares, circles, a caret, ink and text notes without
                      appearances on a page of its own
  picture.png         a picture that shows which way is up (a bar along its
                      top, one down its left side)
  rotated-R.pdf       one empty page turned by R (0, 90, 180, 270)
and, when the shared corpus is given and holds them:
  notes-appearances-1.pdf   qpdf's appearances-1.pdf, its notes' /AP removed
  shapes-on-trivial.pdf     the page of sample-files/001-trivial with the
                            own shapes, caret, ink and notes added
  ink-024.pdf               the ink of sample-files/024-annotations, its
                            Rect made to hold the ink (the file's does not)
  picture-003.jpg           the JPEG of sample-files/003-pdflatex-image
  manifest.json             per fixture: "original" (the corpus file with its
                            own appearances, or null) and its annotations:
                            page (from 1), name, subtype, rect (x0 y0 x1 y1,
                            normalised), the page's media box and rotation
The annotations carry their name in /NM.
"""
import json
import os
import struct
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name

# name, subtype, rect, entries
OWN = [
    ("square-stroke-fill", "Square", [20, 20, 120, 80], dict(C=[1, 0, 0], IC=[0, 0, 1], BS=dict(W=4))),
    ("square-fill", "Square", [150, 20, 250, 80], dict(IC=[0, 0.6, 0])),
    ("circle-stroke", "Circle", [280, 20, 380, 100], dict(C=[0, 0.5, 0], BS=dict(W=4))),
    ("circle-stroke-fill", "Circle", [20, 120, 120, 200], dict(C=[0, 0, 0.5], IC=[1, 0.5, 0], BS=dict(W=2))),
    ("square-translucent", "Square", [150, 120, 250, 180], dict(IC=[0.2, 0.2, 0.2], CA=0.6)),
    # MuPDF draws carets of about 17.5 x 11.5 whatever the rectangle: one of that size.
    ("caret", "Caret", [296.7, 145.5, 314.3, 157], dict(C=[0, 0, 1])),
    ("ink", "Ink", [20, 230, 200, 380],
     dict(C=[0.6, 0, 0.6], BS=dict(W=3), InkList=[[30, 240, 100, 370, 190, 240], [40, 300, 180, 300]])),
    ("note-comment", "Text", [250, 250, 270, 270], dict(Name="Comment", C=[1, 1, 0])),
    ("note-default", "Text", [290, 250, 310, 270], dict()),
    ("note-key", "Text", [330, 250, 350, 270], dict(Name="Key", C=[0.5, 0.8, 1])),
    ("note-help", "Text", [250, 300, 270, 320], dict(Name="Help")),
    ("note-insert", "Text", [290, 300, 310, 320], dict(Name="Insert", C=[1, 0, 0])),
    ("note-star", "Text", [330, 300, 350, 320], dict(Name="Star", C=[1, 0.8, 0])),
]


def value(pdf, v):
    if isinstance(v, dict):
        return Dictionary({"/" + k: value(pdf, x) for k, x in v.items()})
    if isinstance(v, list):
        return Array([value(pdf, x) for x in v])
    if isinstance(v, str):
        return Name("/" + v)
    return v


def add_own(pdf, page, dx=0, dy=0):
    annots = page.get("/Annots")
    if annots is None:
        annots = pdf.make_indirect(Array())
        page.Annots = annots
    for name, subtype, rect, entries in OWN:
        d = Dictionary(Type=Name.Annot, Subtype=Name("/" + subtype), NM=pikepdf.String(name), F=4,
                       Rect=Array([rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy]))
        for k, v in entries.items():
            if k == "InkList":
                v = [[p + (dx if i % 2 == 0 else dy) for i, p in enumerate(ink)] for ink in v]
            d["/" + k] = value(pdf, v)
        annots.append(pdf.make_indirect(d))


def describe(pdf):
    out = []
    for number, page in enumerate(pdf.pages, 1):
        box = [float(x) for x in page.MediaBox]
        for i, a in enumerate(page.get("/Annots", [])):
            r = [float(x) for x in a.Rect]
            out.append({"page": number, "name": str(a.get("/NM", "annot-%d" % i)), "subtype": str(a.Subtype)[1:],
                        "rect": [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])],
                        "mediabox": box, "rotate": int(page.get("/Rotate", 0))})
    return out


def picture_png(path):
    w, h = 80, 40
    rows = b"".join(b"\x00" + bytes(v for x in range(w) for v in ((0, 0, 0) if y < 10 or x < 12 else (255, 255, 255)))
                    for y in range(h))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else ""
    os.makedirs(folder, exist_ok=True)
    manifest = {}

    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 400))
    add_own(pdf, pdf.pages[0])
    pdf.save(os.path.join(folder, "own-shapes.pdf"))
    manifest["own-shapes.pdf"] = {"original": None, "annotations": describe(pdf)}

    picture_png(os.path.join(folder, "picture.png"))
    for r in (0, 90, 180, 270):
        pdf = pikepdf.new()
        pdf.add_blank_page(page_size=(300, 400))
        if r:
            pdf.pages[0].Rotate = r
        pdf.save(os.path.join(folder, "rotated-%d.pdf" % r))

    def corpus_file(relative):
        path = os.path.join(corpus, relative)
        return path if corpus and os.path.exists(path) else None

    source = corpus_file("qpdf/qtest/appearances-1.pdf")
    if source:
        pdf = pikepdf.open(source)
        for page in pdf.pages:
            for i, a in enumerate(page.get("/Annots", [])):
                if a.get("/Subtype") == Name.Text:
                    a.NM = pikepdf.String("note-%d" % i)
                    del a["/AP"]
        kept = [x for x in describe(pdf) if x["subtype"] == "Text"]
        pdf.save(os.path.join(folder, "notes-appearances-1.pdf"))
        manifest["notes-appearances-1.pdf"] = {"original": source, "annotations": kept}

    source = corpus_file("sample-files/001-trivial/minimal-document.pdf")
    if source:
        pdf = pikepdf.open(source)
        page = pdf.pages[0]
        box = [float(x) for x in page.MediaBox]
        add_own(pdf, page, box[0] + 100, box[1] + 300)
        pdf.save(os.path.join(folder, "shapes-on-trivial.pdf"))
        manifest["shapes-on-trivial.pdf"] = {"original": None,
                                             "annotations": [x for x in describe(pdf) if x["name"] != "annot-0"]}

    source = corpus_file("sample-files/024-annotations/annotated_pdf.pdf")
    if source:
        pdf = pikepdf.open(source)
        page = pdf.pages[0]
        kept = Array()
        for a in page.Annots:
            if a.get("/Subtype") != Name.Ink:
                continue
            points = [float(p) for ink in a.InkList for p in ink]
            xs, ys = points[0::2], points[1::2]
            a.Rect = Array([min(xs) - 2, min(ys) - 2, max(xs) + 2, max(ys) + 2])
            a.NM = pikepdf.String("ink-024")
            kept.append(a)
        page.Annots = kept
        pdf.save(os.path.join(folder, "ink-024.pdf"))
        manifest["ink-024.pdf"] = {"original": None, "annotations": describe(pdf)}

    source = corpus_file("sample-files/003-pdflatex-image/pdflatex-image.pdf")
    if source:
        pdf = pikepdf.open(source)
        for image in pdf.pages[0].images.values():
            if image.get("/Filter") == Name.DCTDecode:
                with open(os.path.join(folder, "picture-003.jpg"), "wb") as f:
                    f.write(image.read_raw_bytes())
                break

    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
