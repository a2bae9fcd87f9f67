#!/usr/bin/python3
"""Fixtures of text-markup and path annotations without appearances, and the
comparison of their pictures with outside renderers.

  markup_path_fixtures.py make FOLDER
      markup.pdf  a page of Helvetica text with an Underline, a StrikeOut, a
                  Squiggly and a Highlight (two lines) over it
      paths.pdf   a Line with each of the nine line endings at both ends,
                  a PolyLine, a Polygon filled, a Polygon with a cloudy
                  border, and an Ink annotation
      cases.pdf   the edge cases of drawing, each annotation named by its
                  "NM": the quadrilateral (0,20)(100,20)(0,8)(100,8) as
                  underline, strike-out, squiggly (and with its Rect moved),
                  two highlight quadrilaterals, twelve numbers, a quadrilateral
                  without height, opacity 0.5; the line (10,10)-(110,10) with
                  [None OpenArrow]; each ending on a line of width 2 from
                  (50,50) to (150,50); a circle ending on coincident points;
                  polygons plain, filled, cloudy at intensity 1 with an edge
                  of 12, cloudy without "I", of one vertex; a line of width
                  1e30
      Every annotation's "NM" names it; none has "AP".

  markup_path_fixtures.py compare STRIPPED OUT [PDFPROBE]
      Renders OUT with pdftoppm and STRIPPED with mutool draw and with
      pdftoppm (both draw appearances of their own for annotations without
      one), all at 150 dpi, and the page without annotations by each tool
      (pdftoppm -hide-annotations; mutool of the file without "Annots").
      An annotation's ink is where a picture differs from its tool's page
      without annotations (by more than THRESHOLD in a channel, grown by
      RADIUS pixels),
      inside the union of the Rects of both files. Prints per annotation
      "NM IOU_MUTOOL IOU_POPPLER INK" (intersection over union of our ink with
      theirs, -1 when neither has ink; INK our ink's pixels). With PDFPROBE
      a fifth number: the same against `pdfprobe render` of STRIPPED (our
      renderer building the appearances as it draws).
"""
import os
import subprocess
import sys
import tempfile

import pikepdf
from pikepdf import Array, Dictionary, Name, String

# Helvetica widths (thousandths) of the letters used.
WIDTHS = {" ": 278, "T": 611, "h": 556, "e": 556, "q": 556, "u": 556, "i": 222, "c": 500, "k": 500,
          "b": 556, "r": 333, "o": 556, "w": 722, "n": 556, "f": 278, "x": 500, "j": 222, "m": 833,
          "p": 556, "s": 500, "v": 500, "t": 278, "l": 222, "a": 556, "z": 500, "y": 500, "d": 556,
          "g": 556, "A": 667, "P": 667, "S": 667, "H": 722}

LINES = ["The quick brown fox jumps over the lazy dog",
         "A second line of text under a strike",
         "Squiggles under this third line",
         "Highlight spans this line",
         "and this one as well"]
SIZE = 14
# A pixel is ink where it differs from the page without annotations by more
# than THRESHOLD in a channel; masks are grown by RADIUS pixels (1 pt at 150
# dpi is about 2 pixels) before they are compared.
THRESHOLD = int(os.environ.get("MARKUP_INK_THRESHOLD", "32"))
RADIUS = int(os.environ.get("MARKUP_INK_RADIUS", "2"))


def width(text):
    return sum(WIDTHS[c] for c in text) * SIZE / 1000.0


def annot(pdf, page, **entries):
    d = Dictionary(Type=Name.Annot, F=4, **entries)
    ref = pdf.make_indirect(d)
    if "/Annots" not in page.obj:
        page.obj.Annots = Array()
    page.obj.Annots.append(ref)


def quad(x, y, w):
    """The quadrilateral of a run at baseline y: upper left, upper right, lower left, lower right."""
    top, bottom = y + 0.78 * SIZE, y - 0.24 * SIZE
    return [x, top, x + w, top, x, bottom, x + w, bottom]


def markup(folder):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    page.obj.Resources = Dictionary(Font=Dictionary(F1=font))
    x0, ys = 72, [700, 660, 620, 580, 562]
    text = "BT /F1 %d Tf" % SIZE
    for line, y in zip(LINES, ys):
        text += " 1 0 0 1 %g %g Tm (%s) Tj" % (x0, y, line)
    page.obj.Contents = pdf.make_stream((text + " ET").encode())

    def rect_of(quads):
        xs = [q[i] for q in quads for i in (0, 2, 4, 6)]
        ys_ = [q[i] for q in quads for i in (1, 3, 5, 7)]
        return [min(xs), min(ys_), max(xs), max(ys_)]

    cases = [("underline", Name.Underline, [quad(x0, ys[0], width(LINES[0]))], [0, 0, 1]),
             ("strikeout", Name.StrikeOut, [quad(x0, ys[1], width(LINES[1]))], [1, 0, 0]),
             ("squiggly", Name.Squiggly, [quad(x0, ys[2], width(LINES[2]))], [0, 0.6, 0]),
             ("highlight", Name.Highlight, [quad(x0, ys[3], width(LINES[3])), quad(x0, ys[4], width(LINES[4]))],
              [1, 1, 0])]
    for name, subtype, quads, color in cases:
        annot(pdf, page, Subtype=subtype, Rect=rect_of(quads), QuadPoints=[v for q in quads for v in q],
              C=color, NM=String(name), Contents=String(name))
    pdf.save(os.path.join(folder, "markup.pdf"))


ENDINGS = ["Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"]


def paths(folder):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    page.obj.Resources = Dictionary()
    for i, ending in enumerate(ENDINGS):
        y = 740 - 40 * i
        x1, x2 = 90, 300 + 10 * i
        filled = i % 2 == 0
        entries = dict(Subtype=Name.Line, L=[x1, y, x2, y - 8], Rect=[x1 - 20, y - 28, x2 + 20, y + 20],
                       LE=[Name("/" + ending), Name("/" + ending)], BS=Dictionary(W=2), C=[0, 0, 0.6],
                       NM=String("line-" + ending))
        if filled:
            entries["IC"] = [0.2, 0.7, 0.2]
        annot(pdf, page, **entries)
    poly = [360, 700, 420, 760, 480, 690, 540, 750, 580, 700]
    annot(pdf, page, Subtype=Name.PolyLine, Vertices=poly, Rect=[340, 670, 600, 780], BS=Dictionary(W=3),
          C=[0.7, 0, 0], LE=[Name.Circle, Name.ClosedArrow], NM=String("polyline"))
    polygon = [370, 450, 560, 470, 530, 600, 400, 580]
    annot(pdf, page, Subtype=Name.Polygon, Vertices=polygon, Rect=[360, 440, 570, 610], BS=Dictionary(W=2),
          C=[0, 0, 0], IC=[0.9, 0.5, 0.1], NM=String("polygon"))
    cloudy = [380, 200, 560, 200, 560, 340, 380, 340]
    annot(pdf, page, Subtype=Name.Polygon, Vertices=cloudy, Rect=[360, 180, 580, 360], BS=Dictionary(W=2),
          C=[0, 0, 0.8], BE=Dictionary(S=Name.C, I=1), NM=String("cloudy"))
    ink = [[80, 120, 120, 160, 160, 110, 200, 170, 240, 120], [90, 90, 230, 95]]
    annot(pdf, page, Subtype=Name.Ink, InkList=ink, Rect=[70, 80, 250, 180], BS=Dictionary(W=3),
          C=[0.5, 0, 0.5], NM=String("ink"))
    pdf.save(os.path.join(folder, "paths.pdf"))


def cases(folder):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    page.obj.Resources = Dictionary()
    q = [0, 20, 100, 20, 0, 8, 100, 8]
    for name, subtype, entries in [
            ("underline", Name.Underline, dict(QuadPoints=q, Rect=[0, 0, 100, 20], C=[0, 0, 1])),
            ("strikeout", Name.StrikeOut, dict(QuadPoints=q, Rect=[0, 0, 100, 20])),
            ("squiggly", Name.Squiggly, dict(QuadPoints=q, Rect=[0, 0, 100, 20], C=[1, 0, 0])),
            ("underline-moved", Name.Underline, dict(QuadPoints=[v + 50 for v in q], Rect=[50, 50, 150, 70])),
            ("highlight", Name.Highlight, dict(QuadPoints=q + [0, 40, 100, 40, 0, 28, 100, 28], Rect=[0, 0, 100, 40],
                                               C=[1, 1, 0])),
            ("twelve", Name.Highlight, dict(QuadPoints=q + [1, 2, 3, 4], Rect=[0, 0, 100, 20])),
            ("flat", Name.Squiggly, dict(QuadPoints=[0, 8, 100, 8, 0, 8, 100, 8], Rect=[0, 0, 100, 20])),
            ("opacity", Name.Underline, dict(QuadPoints=q, Rect=[0, 0, 100, 20], CA=0.5)),
            ("line", Name.Line, dict(L=[10, 10, 110, 10], LE=[Name.None_, Name.OpenArrow], Rect=[0, 0, 120, 20])),
            ("coincident", Name.Line, dict(L=[10, 10, 10, 10], LE=[Name.Circle, Name.Circle], Rect=[0, 0, 20, 20])),
            ("polygon", Name.Polygon, dict(Vertices=[0, 0, 100, 0, 100, 50], Rect=[0, 0, 100, 50])),
            ("polygon-filled", Name.Polygon, dict(Vertices=[0, 0, 100, 0, 100, 50], Rect=[0, 0, 100, 50],
                                                  IC=[0, 1, 0])),
            ("cloudy", Name.Polygon, dict(Vertices=[0, 0, 12, 0, 12, 12, 0, 12], Rect=[0, 0, 12, 12],
                                          BE=Dictionary(S=Name.C, I=1))),
            ("cloudy-noi", Name.Polygon, dict(Vertices=[0, 0, 12, 0, 12, 12], Rect=[0, 0, 12, 12],
                                              BE=Dictionary(S=Name.C))),
            ("one-vertex", Name.Polygon, dict(Vertices=[5, 5], Rect=[0, 0, 12, 12])),
            ("wide", Name.Line, dict(L=[10, 10, 110, 10], LE=[Name.Square, Name.OpenArrow], Rect=[0, 0, 120, 20],
                                     BS=Dictionary(W=1e30)))]:
        annot(pdf, page, Subtype=subtype, NM=String(name), **entries)
    for ending in ENDINGS:
        annot(pdf, page, Subtype=Name.Line, L=[50, 50, 150, 50], LE=[Name.None_, Name("/" + ending)],
              BS=Dictionary(W=2), Rect=[0, 0, 200, 100], NM=String("ending-" + ending))
    pdf.save(os.path.join(folder, "cases.pdf"))


def render(tool, pdf, stem, extra=()):
    if tool.endswith("pdfprobe"):
        out = stem + ".png"
        subprocess.run([tool, "render", pdf, "1", "--dpi", "150", "-o", out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out
    if tool == "mutool":
        out = stem + ".png"
        subprocess.run(["mutool", "draw", "-q", "-r", "150", "-o", out, pdf, "1"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out
    subprocess.run(["pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", "-png", *extra, pdf, stem],
                   check=True, stderr=subprocess.DEVNULL)
    return stem + ".png"


def rects(pdf_path):
    out = {}
    with pikepdf.open(pdf_path) as pdf:
        page = pdf.pages[0]
        height = float(page.mediabox[3])
        for i, a in enumerate(page.obj.get("/Annots", [])):
            # Without "NM": the subtype and the place in "Annots".
            name = str(a.NM) if "/NM" in a else "%s-%d" % (str(a.get("/Subtype", "/None"))[1:], i)
            out[name] = [float(v) for v in a.Rect]
    return out, height


def compare(stripped, ours_pdf, probe=None):
    import numpy as np
    from PIL import Image

    with tempfile.TemporaryDirectory() as tmp:
        load = lambda p: np.asarray(Image.open(p).convert("RGB"), dtype=np.int16)
        ours = load(render("pdftoppm", ours_pdf, os.path.join(tmp, "ours")))
        base = load(render("pdftoppm", stripped, os.path.join(tmp, "base"), ("-hide-annotations",)))
        mutool = load(render("mutool", stripped, os.path.join(tmp, "mutool")))
        poppler = load(render("pdftoppm", stripped, os.path.join(tmp, "poppler")))
        # mutool's page without annotations: the file without "Annots".
        bare = os.path.join(tmp, "bare.pdf")
        with pikepdf.open(stripped) as pdf:
            for page in pdf.pages:
                if "/Annots" in page.obj:
                    del page.obj["/Annots"]
            pdf.save(bare)
        mutool_base = load(render("mutool", bare, os.path.join(tmp, "mutool-base")))
        pictures = [ours, base, mutool, poppler, mutool_base]
        if probe:
            # Our renderer, drawing the appearances as it shows the stripped file.
            drawn = load(render(probe, stripped, os.path.join(tmp, "drawn")))
            drawn_base = load(render(probe, bare, os.path.join(tmp, "drawn-base")))
            pictures += [drawn, drawn_base]
    h = min(a.shape[0] for a in pictures)
    w = min(a.shape[1] for a in pictures)
    def ink(a, under=base):
        mask = (np.abs(a[:h, :w] - under[:h, :w]) > THRESHOLD).any(axis=2)
        # Grown by RADIUS pixels: strokes a pixel or two apart still meet.
        grown = mask.copy()
        padded = np.pad(mask, RADIUS)
        for dy in range(-RADIUS, RADIUS + 1):
            for dx in range(-RADIUS, RADIUS + 1):
                grown |= padded[RADIUS + dy:RADIUS + dy + h, RADIUS + dx:RADIUS + dx + w]
        return grown
    masks = {"ours": ink(ours), "mutool": ink(mutool, mutool_base), "poppler": ink(poppler)}
    others = ("mutool", "poppler")
    if probe:
        masks["drawn"] = ink(drawn, drawn_base)
        others += ("drawn",)
    before, height = rects(stripped)
    after, _ = rects(ours_pdf)
    scale = 150 / 72.0
    for name, r in before.items():
        r2 = after.get(name, r)
        x0, y0 = min(r[0], r[2], r2[0], r2[2]), min(r[1], r[3], r2[1], r2[3])
        x1, y1 = max(r[0], r[2], r2[0], r2[2]), max(r[1], r[3], r2[1], r2[3])
        c0, c1 = max(0, int(x0 * scale) - 2), min(w, int(x1 * scale) + 3)
        r0, r1 = max(0, int((height - y1) * scale) - 2), min(h, int((height - y0) * scale) + 3)
        mine = masks["ours"][r0:r1, c0:c1]
        values = []
        for other in others:
            theirs = masks[other][r0:r1, c0:c1]
            union = (mine | theirs).sum()
            values.append(-1.0 if union == 0 else float((mine & theirs).sum()) / float(union))
        print("%s %s %d" % (name, " ".join("%.3f" % v for v in values[:2]), int(mine.sum())) +
              ("" if len(values) < 3 else " %.3f" % values[2]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        os.makedirs(sys.argv[2], exist_ok=True)
        markup(sys.argv[2])
        paths(sys.argv[2])
        cases(sys.argv[2])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "compare":
        compare(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
