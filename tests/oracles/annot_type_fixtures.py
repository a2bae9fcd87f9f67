#!/usr/bin/python3
"""Writes the annotation-kind fixtures into a folder, made with pikepdf.

  types.pdf       page 1: one annotation of every kind (the twenty classes,
                  a "Popup" and one without "Subtype"); page 2: the edge
                  cases of reading (hints, widget boxes, "MK" rotations,
                  border effects, free-text intents, line endings, caption
                  offsets, highlighting modes, button captions, appearance
                  states, measures); page 3: hostile entries (bad "InkList"
                  elements, icon-fit positions outside 0..1, malformed
                  measures, "QuadPoints" of 12 numbers, non-numeric elements,
                  entries of the wrong kind); page 4: every entry of the
                  wrong kind on each kind. Each annotation's "NM" names
                  its case.
  wellformed.pdf  one page of annotations of several kinds, each with an
                  appearance stream (a coloured box)
  hostile.pdf     the same page, the same appearances, the annotations'
                  other entries hostile
  needappearances.pdf  a form with "NeedAppearances": a text field, a push
                  button with a down appearance, a check box (Off/Yes) and a
                  widget of no field
  iconfit.pdf     one widget for each "SW" of an icon fit: none, "A", "B",
                  "S", "N", an unknown name, and a widget without "IF"
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def box(pdf, rgb, w, h):
    data = ("%g %g %g rg 0 0 %g %g re f" % (rgb + (w, h))).encode()
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h])


class Page:
    def __init__(self, pdf, size=(612, 792)):
        pdf.add_blank_page(page_size=size)
        self.pdf = pdf
        self.page = pdf.pages[-1]
        self.page.obj.Resources = Dictionary()
        self.annots = Array()
        self.page.obj.Annots = self.annots
        self.x = 10
        self.y = 10

    def add(self, nm, subtype, rect=None, indirect=True, **entries):
        if rect is None:
            rect = [self.x, self.y, self.x + 20, self.y + 10]
            self.x += 30
            if self.x > 560:
                self.x = 10
                self.y += 20
        d = Dictionary(Type=Name.Annot, Rect=rect, NM=String(nm), P=self.page.obj)
        if subtype is not None:
            d.Subtype = Name("/" + subtype)
        for k, v in entries.items():
            d[Name("/" + k)] = v
        o = self.pdf.make_indirect(d) if indirect else d
        self.annots.append(o)
        return o


def fmt(**entries):
    d = Dictionary(Type=Name.NumberFormat)
    for k, v in entries.items():
        d[Name("/" + k)] = v
    return d


def measure(**entries):
    d = Dictionary(Type=Name.Measure, Subtype=Name.RL, R=String("1 in = 1 ft"),
                   X=Array([fmt(U=String("ft"), C=1)]), D=Array([fmt(U=String("ft"), C=1)]),
                   A=Array([fmt(U=String("sq ft"), C=1)]))
    for k, v in entries.items():
        if v is None:
            del d[Name("/" + k)]
        else:
            d[Name("/" + k)] = v
    return d


def types(path):
    pdf = pikepdf.new()
    p = Page(pdf)
    target = p.page.obj
    p.add("link-uri", "Link", A=Dictionary(S=Name.URI, URI=String("https://example.com/a")))
    p.add("link-goto", "Link", A=Dictionary(S=Name.GoTo, D=Array([target, Name.Fit])))
    p.add("link-dest", "Link", Dest=Array([target, Name.XYZ, 0, 0, 0]), Border=Array([0, 0, 2]))
    p.add("widget", "Widget", FT=Name.Btn, H=Name.P, R=90,
          MK=Dictionary(CA=String("8"), BC=Array([1, 0, 0]), BG=Array([0, 0, 1]), R=180, TP=1),
          BS=Dictionary(W=2, S=Name.B), A=Dictionary(S=Name.Named, N=Name.NextPage))
    spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("a.txt"), UF=String("a.txt"),
                                        EF=Dictionary(F=pdf.make_stream(b"hello", Type=Name.EmbeddedFile))))
    p.add("fileattach", "FileAttachment", FS=spec, Desc=String("the file"), T=String("Anna"))
    p.add("circle", "Circle", IC=Array([1, 0, 0]), BE=Dictionary(S=Name.C, I=1.5), RD=Array([1, 2, 3, 4]))
    p.add("square", "Square", BS=Dictionary(W=2, S=Name.D, D=Array([2, 2])), IC=Array([0.5]), C=Array([0, 0, 1]))
    p.add("freetext", "FreeText", rect=[300, 300, 400, 350], DA=String("/Helv 12 Tf 0 g"), Q=1,
          DS=String("font: 12pt Helvetica"), CL=Array([1, 2, 3, 4, 5, 6]), RD=Array([1, 1, 1, 1]),
          LE=Name.OpenArrow, IT=Name.FreeTextCallout, BE=Dictionary(S=Name.S))
    p.add("redact", "Redact", Subj=String("gone"))
    p.add("text", "Text", Open=True, State=String("Accepted"), StateModel=String("Review"), T=String("Anna"),
          Subj=String("note"), Contents=String("see here"), CA=0.5)
    p.add("stamp", "Stamp", Name=Name.Approved)
    p.add("ink", "Ink", InkList=Array([Array([1, 2, 3, 4]), Array([5, 6])]), BS=Dictionary(W=3))
    p.add("caret", "Caret", IT=String("Replace"))
    p.add("movie", "Movie")
    p.add("watermark", "Watermark")
    quad = [0, 20, 100, 20, 0, 8, 100, 8]
    p.add("underline", "Underline", QuadPoints=Array(quad))
    p.add("squiggly", "Squiggly", QuadPoints=Array(quad))
    p.add("strikeout", "StrikeOut", QuadPoints=Array(quad))
    p.add("highlight", "Highlight", QuadPoints=Array(quad + [0, 40, 100, 40, 0, 28, 100, 28]))
    p.add("line", "Line", L=Array([10, 10, 110, 10]), LE=Array([Name("/None"), Name.OpenArrow]), LL=5, LLE=2, LLO=1, Cap=True, CP=Name.Top,
          CO=Array([2, 5]), IT=Name.LineDimension, IC=Array([0, 1, 0]), Measure=measure())
    p.add("polyline", "PolyLine", Vertices=Array([0, 0, 10, 10, 20, 0]), IT=Name.PolyLineDimension,
          LE=Name.OpenArrow)
    p.add("polygon", "Polygon", Vertices=Array([0, 0, 10, 10, 20, 0]), BE=Dictionary(S=Name.C, I=3),
          IC=Array([1, 1, 0]))
    p.add("popup", "Popup", Open=True)
    p.add("nosubtype", None, Contents=String("no kind"))
    p.add("direct", "Square", indirect=False, IC=Array([0, 0, 0]))

    p = Page(pdf)
    p.add("hint", "Text", Contents=String("x"))
    p.add("hint-empty", "Text", T=String("Bob"))
    p.add("hint-unicode", "Square", T=String("J\u00f6rg"), Contents=String("\u20ac 5"))
    p.add("w20x10", "Widget", rect=[100, 100, 120, 110])
    p.add("w1.5", "Widget", rect=[130, 100, 131.5, 110])
    p.add("mk-minus90", "Widget", rect=[140, 100, 160, 110], MK=Dictionary(R=-90))
    p.add("mk-90", "Widget", rect=[170, 100, 190, 110], MK=Dictionary(R=90))
    p.add("mk-450", "Widget", rect=[200, 100, 220, 110], MK=Dictionary(R=450))
    p.add("be-i3", "Square", BE=Dictionary(S=Name.C, I=3))
    p.add("be-s", "Square", BE=Dictionary(S=Name.S))
    p.add("be-negative", "Circle", BE=Dictionary(S=Name.C, I=-1))
    p.add("ft-typewriter", "FreeText", IT=Name.FreeTextTypeWriter)
    p.add("ft-typewriter2", "FreeText", IT=Name.FreeTextTypewriter)
    p.add("ft-plain", "FreeText", IT=String("FreeTextCallout"), Q=7)
    p.add("le-name", "Line", L=Array([0, 0, 10, 10]), LE=Name.OpenArrow)
    p.add("le-foo", "Line", L=Array([0, 0, 10, 10]), LE=Array([Name.Square, Name.Foo]))
    p.add("le-strings", "PolyLine", Vertices=Array([0, 0, 1, 1]), LE=Array([String("Circle"), String("Slash")]))
    p.add("co", "Line", L=Array([0, 0, 10, 10]), CO=Array([2, 5]))
    p.add("co-half", "Line", L=Array([0, 0, 10, 10]), CO=Array([Name.X, 5]), IT=Name.LineArrow)
    for h in ("N", "I", "O", "P", "T", "Y", "Q"):
        p.add("h-" + h, "Widget", H=Name("/" + h))
    for ca in ("l", "4", "H", "8", "u", "n", "x"):
        p.add("caption-" + ca, "Widget", MK=Dictionary(CA=String(ca)))
    on = box(pdf, (0, 0, 0), 20, 10)
    off = box(pdf, (1, 1, 1), 20, 10)
    p.add("ap-off-on", "Widget", AP=Dictionary(N=Dictionary(Off=off, On=on)), AS=Name.Off)
    p.add("ap-yes", "Widget", AP=Dictionary(N=Dictionary(Yes=on)), AS=Name.Yes)
    p.add("ap-stream", "Widget", AP=Dictionary(N=on))
    p.add("ap-no-n", "Widget", AP=Dictionary(D=on))
    p.add("ap-none", "Widget")
    p.add("tp-3", "Widget", MK=Dictionary(TP=3))
    p.add("tp-9", "Widget", MK=Dictionary(TP=9))
    p.add("measure-no-a", "Line", L=Array([0, 0, 10, 10]), Measure=measure(A=None))
    p.add("measure-geo", "PolyLine", Vertices=Array([0, 0, 1, 1]), Measure=measure(Subtype=Name.GEO))
    p.add("measure-y", "Polygon", Vertices=Array([0, 0, 1, 1, 2, 0]),
          Measure=measure(Y=Array([fmt(U=String("m"), C=0.3, F=Name.D, D=1000)]),
                          T=Array([fmt(C=1, F=Name.F, D=8)])))
    p.add("fileattach-noname", "FileAttachment")
    p.add("text-noname", "Text")

    p = Page(pdf)
    p.add("ink-bad", "Ink", InkList=Array([Array([1, 2, 3, 4]), Name.X, Array([1, String("x")]), Array([5, 6, 7]),
                                           Array([8, 9])]))
    p.add("inklist-name", "Ink", InkList=Name.X)
    p.add("if-bad", "Widget", MK=Dictionary(IF=Dictionary(SW=Name.A, S=Name.A, FB=True, A=Array([2, -1]))))
    p.add("if-half", "Widget", MK=Dictionary(IF=Dictionary(A=Array([0.25, 1.5]))))
    p.add("measure-no-c", "Line", L=Array([0, 0, 10, 10]), LE=Name.Circle,
          Measure=measure(X=Array([fmt(U=String("ft"))])))
    p.add("measure-precision7", "PolyLine", Vertices=Array([0, 0, 1, 1]),
          Measure=measure(D=Array([fmt(C=1, F=Name.D, D=7)])))
    p.add("measure-negative-denominator", "Polygon", Vertices=Array([0, 0, 1, 1, 2, 0]),
          Measure=measure(A=Array([fmt(C=1, F=Name.F, D=-4)])))
    p.add("measure-not-dictionary", "Line", L=Array([0, 0, 10, 10]), Measure=measure(X=Array([1])))
    p.add("measure-bad-y", "Line", L=Array([0, 0, 10, 10]), Measure=measure(Y=Array([fmt(C=Name.X)])))
    p.add("measure-name", "Line", L=Array([0, 0, 10, 10]), Measure=Name.X)
    p.add("quad12", "Highlight", QuadPoints=Array(list(range(12))))
    p.add("quad-name", "Underline", QuadPoints=Array([0, 1, 2, 3, 4, 5, 6, Name.X]))
    p.add("border-negative", "Square", Border=Array([0, 0, -1]))
    p.add("border-name", "Square", Border=Array([0, Name.X, 1]))
    p.add("vertices-bad", "Polygon", Vertices=Array([1, 2, Name.X, 4]))
    p.add("vertices-odd", "PolyLine", Vertices=Array([1, 2, 3]))
    p.add("cl-5", "FreeText", CL=Array([1, 2, 3, 4, 5]), RD=Name.Foo)
    p.add("rd-name", "Square", RD=Name.Foo)
    p.add("rd-wide", "Circle", RD=Array([30, 1, 10, 1]))
    p.add("bs-negative", "Square", BS=Dictionary(W=-3))
    p.add("color-bad", "Square", C=Array([1, String("x"), 0]), IC=Array([1, 2]))
    p.add("mk-number", "Widget", MK=5, BS=7)
    p.add("ca-name", "Text", CA=Name.Foo, Open=1, Name=5)
    p.add("a-number", "Link", A=5)
    p.add("a-unknown", "Link", A=Dictionary(S=Name.Foo))
    p.add("a-wrong-type", "Link", A=Dictionary(Type=Name.Page, S=Name.URI, URI=String("x")))
    p.add("r-name", "Widget", R=Name.X, H=String("P"))
    p.add("q-real", "FreeText", Q=1.6, DS=5)
    p.add("rect-short", "Square", rect=[1, 2, 3])

    # Page 4: each kind with every entry the kinds read of the wrong kind,
    # then with sub-dictionaries whose entries are of the wrong kind.
    p = Page(pdf)
    for kind in ("Square", "Widget", "Line", "PolyLine", "Polygon", "FreeText", "Ink", "FileAttachment", "Link",
                 "Highlight", "Text", "Caret"):
        p.add("wrong-" + kind, kind, rect=Name.X, Contents=5, F=Name.X, M=5, AS=5, StructParent=Name.X, C=Name.X,
              Border=Name.X, BS=Name.X, T=5, Subj=Array(), RC=5, CreationDate=Name.X, IT=5, Open=Name.X, State=5,
              StateModel=5, DA=Name.X, Q=Name.X, DS=Array(), CL=Name.X, LE=5, FS=5, Desc=5, Name=Array(), InkList=5,
              L=5, Vertices=5, IC=5, Measure=5, QuadPoints=5, H=5, MK=Name.X, R=Array(), Dest=5, A=Name.X, LL=Name.X,
              Cap=5, CP=5, CO=5, BE=5, RD=5)
        p.add("wrong-inner-" + kind, kind, Border=Array([0, 0, 1, Name.X]), BS=Dictionary(W=Name.X, S=5, D=Name.X),
              MK=Dictionary(CA=5, BC=Name.X, R=Name.X, TP=Name.X, IF=5, I=5), BE=Dictionary(S=5, I=Name.X),
              RD=Array([1, Name.X, 1, 1]), FS=Dictionary(EF=5), A=Dictionary(S=Name.URI, URI=5),
              CL=Array([1, 2, Name.X, 4]), Measure=Dictionary(Subtype=Name.RL, R=5, X=5, D=Array([5]), A=Name.X))
    pdf.save(path)


# The annotations of the render pair: (kind, well-formed entries, hostile entries, colour).
RENDERED = [
    ("Ink", dict(InkList=Array([Array([10, 10, 40, 40])])),
     dict(InkList=Array([Name.X, Array([1, String("x")]), Array([1, 2, 3])])), (1, 0, 0)),
    ("Widget", dict(MK=Dictionary(IF=Dictionary(A=Array([0.5, 0.5])))),
     dict(MK=Dictionary(IF=Dictionary(A=Array([2, -1])), R=Name.X), H=5, BS=Name.X), (0, 0.6, 0)),
    ("Line", dict(L=Array([10, 10, 40, 40]), Measure=measure()),
     dict(L=Array([1, Name.X]), Measure=measure(X=Array([fmt(U=String("ft"))])), LE=7, CO=Name.X), (0, 0, 1)),
    ("Highlight", dict(QuadPoints=Array([0, 20, 100, 20, 0, 8, 100, 8])),
     dict(QuadPoints=Array(list(range(12)))), (1, 1, 0)),
    ("FreeText", dict(CL=Array([1, 2, 3, 4]), RD=Array([1, 1, 1, 1])),
     dict(CL=Array([1, 2, 3]), RD=Name.X, DA=5, BE=Name.X), (1, 0, 1)),
    ("Polygon", dict(Vertices=Array([0, 0, 10, 10, 20, 0]), Measure=measure()),
     dict(Vertices=Array([Name.X]), Measure=measure(D=Array([fmt(C=1, F=Name.D, D=7)]))), (0, 1, 1)),
    ("Square", dict(Border=Array([0, 0, 1]), IC=Array([1, 0, 0])),
     dict(Border=Array([0, 0, -4]), IC=Name.X, RD=Array([Name.X]), C=String("red")), (0.5, 0.5, 0.5)),
]


def rendered(path, hostile):
    pdf = pikepdf.new()
    p = Page(pdf, size=(300, 300))
    p.page.obj.Contents = pdf.make_stream(b"0.9 g 0 0 300 300 re f")
    for i, (kind, good, bad, rgb) in enumerate(RENDERED):
        x, y = 20 + (i % 3) * 90, 20 + (i // 3) * 90
        entries = dict(bad if hostile else good)
        entries["AP"] = Dictionary(N=box(pdf, rgb, 60, 40))
        p.add("render-%d" % i, kind, rect=[x, y, x + 60, y + 40], **entries)
    pdf.save(path)


def needappearances(path):
    pdf = pikepdf.new()
    p = Page(pdf)
    ap = box(pdf, (0, 0, 1), 20, 10)
    down = box(pdf, (1, 0, 0), 20, 10)
    field = p.add("field", "Widget", FT=Name.Tx, T=String("name"), AP=Dictionary(N=ap))
    push = p.add("push", "Widget", FT=Name.Btn, Ff=65536, T=String("push"), AP=Dictionary(N=ap, D=down))
    check = p.add("check", "Widget", FT=Name.Btn, T=String("check"), AS=Name.Off,
                  AP=Dictionary(N=Dictionary(Off=down, Yes=ap)))
    p.add("lone", "Widget", AP=Dictionary(N=ap))
    pdf.Root.AcroForm = Dictionary(Fields=Array([field, push, check]), NeedAppearances=True,
                                   DA=String("/Helv 0 Tf 0 g"))
    pdf.save(path)


def iconfit(path):
    pdf = pikepdf.new()
    p = Page(pdf)
    for nm, sw in (("sw-missing", None), ("sw-a", "A"), ("sw-b", "B"), ("sw-s", "S"), ("sw-n", "N"),
                   ("sw-x", "X")):
        fit = Dictionary(S=Name.P)
        if sw is not None:
            fit.SW = Name("/" + sw)
        p.add(nm, "Widget", MK=Dictionary(IF=fit))
    p.add("if-missing", "Widget", MK=Dictionary())
    pdf.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    types(os.path.join(out, "types.pdf"))
    rendered(os.path.join(out, "wellformed.pdf"), False)
    rendered(os.path.join(out, "hostile.pdf"), True)
    needappearances(os.path.join(out, "needappearances.pdf"))
    iconfit(os.path.join(out, "iconfit.pdf"))


if __name__ == "__main__":
    main()
