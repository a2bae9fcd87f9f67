#!/usr/bin/python3
"""The widgets of check boxes, radio buttons and choice fields as outside
tools draw them, one line per widget (pikepdf finds the widgets):

  field_pictures.py IN OUT
      IN the file with its own appearances, OUT the same file with the
      appearances drawn again. Both pages drawn by pdftoppm -r 150 -gray
      (both without "NeedAppearances", so that the files' appearances show).
      Check boxes and radio buttons:
        OBJ<TAB>KIND<TAB>NAME<TAB>AS<TAB>DARK_IN<TAB>DARK_OUT
      the share of dark pixels (below 128) in the middle half of the widget's
      Rect in each picture. Choice fields:
        OBJ<TAB>KIND<TAB>NAME<TAB>WORDS
      the words pdftotext -bbox finds inside the widget's Rect in OUT after
      qpdf --flatten-annotations=all, joined by spaces.
"""
import os
import re
import subprocess
import sys
import tempfile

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


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():]


def render(path, page, folder, tag):
    prefix = os.path.join(folder, tag)
    subprocess.run(["pdftoppm", "-r", "150", "-gray", "-f", str(page), "-l", str(page), "-singlefile", path, prefix],
                   check=True, capture_output=True)
    return read_pgm(prefix + ".pgm")


def dark_share(picture, rect, page_height):
    w, h, pixels = picture
    scale = 150 / 72
    x0, y0, x1, y1 = rect
    # The middle half of the rectangle, in pixels from the top left.
    dx, dy = (x1 - x0) / 4, (y1 - y0) / 4
    left, right = int((x0 + dx) * scale), int((x1 - dx) * scale)
    top, bottom = int((page_height - (y1 - dy)) * scale), int((page_height - (y0 + dy)) * scale)
    dark = total = 0
    for y in range(max(0, top), min(h, bottom)):
        row = pixels[y * w:(y + 1) * w]
        for x in range(max(0, left), min(w, right)):
            total += 1
            if row[x] < 128:
                dark += 1
    return dark / total if total else 0.0


def words(path, folder):
    flat = os.path.join(folder, "flat.pdf")
    subprocess.run(["qpdf", "--flatten-annotations=all", path, flat], capture_output=True)
    html = subprocess.run(["pdftotext", "-bbox", flat, "-"], capture_output=True).stdout.decode("utf-8", "replace")
    pages = []
    for page in re.split(r"<page ", html)[1:]:
        height = float(re.search(r'height="([\d.]+)"', page).group(1))
        found = []
        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', page):
            x0, y0, x1, y1 = (float(m.group(i)) for i in range(1, 5))
            found.append((x0, height - y1, x1, height - y0, m.group(5)))
        pages.append(found)
    return pages


def own_appearances(path, folder, tag):
    """The file as it shows its own appearances: with "NeedAppearances" a
    viewer draws the fields itself, so the copy drawn goes without it."""
    with pikepdf.open(path) as pdf:
        form = pdf.Root.get("/AcroForm")
        if not isinstance(form, pikepdf.Dictionary) or "/NeedAppearances" not in form:
            return path
        del form["/NeedAppearances"]
        copy = os.path.join(folder, tag + "-own.pdf")
        pdf.save(copy)
        return copy


def main(original, rebuilt):
    folder = tempfile.mkdtemp()
    out_words = words(rebuilt, folder)
    shown = own_appearances(original, folder, "in")
    shown_out = own_appearances(rebuilt, folder, "out")
    with pikepdf.open(original) as pdf:
        for index, page in enumerate(pdf.pages):
            annots = page.obj.get("/Annots")
            if not isinstance(annots, pikepdf.Array):
                continue
            box = [float(v) for v in page.mediabox]
            height = box[3] - box[1]
            pictures = None
            for a in annots:
                if not isinstance(a, pikepdf.Dictionary) or a.get("/Subtype") != pikepdf.Name.Widget:
                    continue
                ft = inherited(a, "/FT")
                flags = inherited(a, "/Ff")
                flags = int(flags) if isinstance(flags, int) else 0
                r = [float(v) for v in a.Rect]
                rect = (min(r[0], r[2]) - box[0], min(r[1], r[3]) - box[1], max(r[0], r[2]) - box[0], max(r[1], r[3]) - box[1])
                obj = a.objgen[0]
                if ft == pikepdf.Name.Btn and not flags & 0x10000:
                    if pictures is None:
                        pictures = (render(shown, index + 1, folder, "in"), render(shown_out, index + 1, folder, "out"))
                    kind = "radio" if flags & 0x8000 else "check"
                    state = str(a.get("/AS", "/-"))[1:]
                    print("%d\t%s\t%s\t%s\t%.4f\t%.4f" % (obj, kind, full_name(a), state,
                                                        dark_share(pictures[0], rect, height),
                                                        dark_share(pictures[1], rect, height)))
                elif ft == pikepdf.Name.Ch:
                    kind = "combo" if flags & 0x20000 else "list"
                    inside = [wd[4] for wd in (out_words[index] if index < len(out_words) else [])
                              if wd[0] >= rect[0] - 1 and wd[2] <= rect[2] + 1 and wd[1] >= rect[1] - 1 and wd[3] <= rect[3] + 1]
                    print("%d\t%s\t%s\t%s" % (obj, kind, full_name(a), " ".join(inside)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
