#!/usr/bin/python3
"""What outside tools see of the text fields of a file whose appearances were
drawn (OUT), one line per text-field widget (pikepdf finds the widgets):

  text_field_oracles.py words OUT
      NAME<TAB>WORDS<TAB>VALUE: the words pdftotext -bbox finds with their
      middle inside the widget's Rect after qpdf --flatten-annotations=all,
      joined by spaces; the field's value as pikepdf reads it (line ends as
      spaces).
  text_field_oracles.py middles OUT
      NAME<TAB>DY for each widget with words (as for "words"): how far the
      middle of the words' boxes (their lowest bottom and highest top) lies
      above the middle of the Rect, in points.
  text_field_oracles.py cells OUT
      comb fields only, NAME<TAB>CELLS: for every character mutool finds
      inside the Rect after flattening, the character and the comb cell
      (Rect width / MaxLen) its whole box lies in ("?" when it spans two),
      as CHAR:CELL joined by spaces.
  text_field_oracles.py streams OUT
      NAME<TAB>SHA256 of the widget's normal appearance stream (decoded).
  text_field_oracles.py pictures OUT IN
      NAME<TAB>IOU: IN made again by qpdf --generate-appearances, both drawn
      by pdftoppm -r 150 -gray; the dark pixels (below 128) inside the Rect
      less 1.5 points at each side, taken in cells of 4 x 4 pixels (about
      2 points: the two fonts' strokes differ by a pixel or two), compared as
      intersection over union.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import pikepdf


def inherited(d, key):
    depth = 0
    while d is not None and depth < 64:
        if key in d:
            return d.get(key)
        d = d.get("/Parent")
        depth += 1
    return None


def full_name(d):
    names = []
    depth = 0
    while d is not None and depth < 64:
        if "/T" in d:
            names.insert(0, str(d.T))
        d = d.get("/Parent")
        depth += 1
    return ".".join(names)


def text_widgets(path):
    with pikepdf.open(path) as pdf:
        for index, page in enumerate(pdf.pages):
            box = [float(v) for v in page.mediabox]
            for a in page.obj.get("/Annots", []):
                if not isinstance(a, pikepdf.Dictionary) or a.get("/Subtype") != pikepdf.Name.Widget:
                    continue
                if inherited(a, "/FT") != pikepdf.Name.Tx:
                    continue
                r = [float(v) for v in a.Rect]
                rect = (min(r[0], r[2]) - box[0], min(r[1], r[3]) - box[1], max(r[0], r[2]) - box[0],
                        max(r[1], r[3]) - box[1])
                flags = inherited(a, "/Ff")
                maxlen = inherited(a, "/MaxLen")
                value = inherited(a, "/V")
                value = str(value) if isinstance(value, pikepdf.String) else ""
                name = full_name(a)
                yield (index, name, rect, int(flags) if flags is not None else 0,
                       int(maxlen) if maxlen is not None else 0, box[3] - box[1], value, a)


def flatten(path, folder):
    flat = os.path.join(folder, "flat.pdf")
    subprocess.run(["qpdf", "--flatten-annotations=all", path, flat], capture_output=True)
    return flat


def inside(rect, x0, y0, x1, y1, slack=1):
    return x0 >= rect[0] - slack and x1 <= rect[2] + slack and y0 >= rect[1] - slack and y1 <= rect[3] + slack


def page_words(out):
    folder = tempfile.mkdtemp()
    html = subprocess.run(["pdftotext", "-bbox", flatten(out, folder), "-"],
                          capture_output=True).stdout.decode("utf-8", "replace")
    pages = []
    for page in re.split(r"<page ", html)[1:]:
        height = float(re.search(r'height="([\d.]+)"', page).group(1))
        found = []
        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', page):
            x0, y0, x1, y1 = (float(m.group(i)) for i in range(1, 5))
            found.append((x0, height - y1, x1, height - y0, m.group(5)))
        pages.append(found)
    return pages


def widget_words(pages, index, rect):
    return [w for w in (pages[index] if index < len(pages) else [])
            if rect[0] <= (w[0] + w[2]) / 2 <= rect[2] and rect[1] <= (w[1] + w[3]) / 2 <= rect[3]]


def words(out):
    pages = page_words(out)
    for index, name, rect, _, _, _, value, _ in text_widgets(out):
        ws = [w[4] for w in widget_words(pages, index, rect)]
        print("%s\t%s\t%s" % (name, " ".join(ws), " ".join(value.split())))


def middles(out):
    pages = page_words(out)
    for index, name, rect, _, _, _, _, _ in text_widgets(out):
        ws = widget_words(pages, index, rect)
        if ws:
            middle = (min(w[1] for w in ws) + max(w[3] for w in ws)) / 2
            print("%s\t%.3f" % (name, middle - (rect[1] + rect[3]) / 2))


def cells(out):
    folder = tempfile.mkdtemp()
    xml = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", flatten(out, folder)],
                         capture_output=True).stdout
    root = ET.fromstring(xml)
    pages = []
    for page in root.iter("page"):
        height = float(page.get("height", page.get("mediabox", "0 0 0 0").split()[-1]))
        chars = []
        for ch in page.iter("char"):
            quad = [float(v) for v in ch.get("quad").split()]
            xs, ys = quad[0::2], quad[1::2]
            chars.append((min(xs), height - max(ys), max(xs), height - min(ys), ch.get("c")))
        pages.append(chars)
    for index, name, rect, flags, maxlen, _, _, _ in text_widgets(out):
        if not flags & 0x1000000 or maxlen <= 0:
            continue
        width = (rect[2] - rect[0]) / maxlen
        found = []
        for x0, y0, x1, y1, c in pages[index] if index < len(pages) else []:
            if not inside(rect, x0, y0, x1, y1) or c.strip() == "":
                continue
            a, b = int((x0 - rect[0] + 0.01) // width), int((x1 - rect[0] - 0.01) // width)
            found.append("%s:%s" % (c, a if a == b else "?"))
        print("%s\t%s" % (name, " ".join(found)))


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def render(path, folder, tag):
    prefix = os.path.join(folder, tag)
    subprocess.run(["pdftoppm", "-r", "150", "-gray", "-singlefile", path, prefix], check=True, capture_output=True)
    return read_pgm(prefix + ".pgm")


def dark(picture, rect, height):
    w, h, pixels = picture
    s = 150 / 72
    inset = 1.5
    left, right = int((rect[0] + inset) * s), int((rect[2] - inset) * s)
    top, bottom = int((height - rect[3] + inset) * s), int((height - rect[1] - inset) * s)
    return {(x // 4, y // 4) for y in range(max(0, top), min(h, bottom)) for x in range(max(0, left), min(w, right))
            if pixels[y * w + x] < 128}


def pictures(out, original):
    folder = tempfile.mkdtemp()
    generated = os.path.join(folder, "generated.pdf")
    subprocess.run(["qpdf", "--generate-appearances", original, generated], check=True, capture_output=True)
    ours, theirs = render(out, folder, "ours"), render(generated, folder, "theirs")
    for _, name, rect, _, _, height, _, _ in text_widgets(out):
        a, b = dark(ours, rect, height), dark(theirs, rect, height)
        union = len(a | b)
        print("%s\t%.3f" % (name, len(a & b) / union if union else 1.0))


def streams(out):
    for _, name, _, _, _, _, _, a in text_widgets(out):
        ap = a.get("/AP")
        n = ap.get("/N") if isinstance(ap, pikepdf.Dictionary) else None
        data = n.read_bytes() if isinstance(n, pikepdf.Stream) else b""
        print("%s\t%s" % (name, hashlib.sha256(data).hexdigest()))


if __name__ == "__main__":
    if sys.argv[1] == "streams":
        streams(sys.argv[2])
    elif sys.argv[1] == "words":
        words(sys.argv[2])
    elif sys.argv[1] == "middles":
        middles(sys.argv[2])
    elif sys.argv[1] == "cells":
        cells(sys.argv[2])
    else:
        pictures(sys.argv[2], sys.argv[3])
