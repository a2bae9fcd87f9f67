#!/usr/bin/python3
"""Writes the annotation and form fixtures into a folder, made with pikepdf:

  fields.pdf    a.b.c; a nameless kid sharing its parent's value; "Ff"
                inherited, overridden and not a number; " Hello "; [(a) (b)]
                with and without multi-select; "V" inherited by a named kid;
                "Kids" loops (k1 <-> k2, a field its own kid) and a "Parent"
                loop; default appearances of the form, a field and a kid
  xfa2.pdf      "XFA" of two packets A and B
  xfa-bad.pdf   "XFA" of an odd element count (the form must still load)
  annots.pdf    "Border" variants, flags, states (On/Off, Yes/Off, unknown
                "AS"), reversed "Rect", missing "Subtype", a direct
                dictionary, a non-dictionary element
  flatten.pdf   one page: content, three widgets with appearances, a hidden
                widget and a link
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def ap(pdf, data=b"0 0 1 rg 0 0 10 10 re f", bbox=(0, 0, 10, 10)):
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=list(bbox))


def page_with(pdf, content=b"0 0 m 100 100 l S"):
    pdf.add_blank_page(page_size=(200, 200))
    page = pdf.pages[-1]
    page.obj.Contents = pdf.make_stream(content)
    page.obj.Resources = Dictionary()
    return page


def fields(path):
    pdf = pikepdf.new()
    page = page_with(pdf)
    annots = Array()
    top = Array()

    def ind(d):
        return pdf.make_indirect(d)

    def widget(d, parent=None):
        d.Type = Name.Annot
        d.Subtype = Name.Widget
        d.Rect = [10, 10, 60, 30]
        d.P = page.obj
        if parent is not None:
            d.Parent = parent
        o = ind(d)
        annots.append(o)
        return o

    # a.b.c
    a = ind(Dictionary(T=String("a"), FT=Name.Tx, Kids=Array()))
    b = ind(Dictionary(T=String("b"), Parent=a, Kids=Array()))
    c = widget(Dictionary(T=String("c"), V=String("abc")), b)
    b.Kids.append(c)
    a.Kids.append(b)
    top.append(a)
    # a nameless kid shares its parent's value
    n = ind(Dictionary(T=String("n"), FT=Name.Tx, V=String("shared"), Kids=Array()))
    n.Kids.append(widget(Dictionary(), n))
    n.Kids.append(widget(Dictionary(), n))
    top.append(n)
    # "Ff" inherited, overridden, not a number
    p = ind(Dictionary(T=String("p"), FT=Name.Tx, Ff=1, Kids=Array()))
    p.Kids.append(widget(Dictionary(T=String("q")), p))
    p.Kids.append(widget(Dictionary(T=String("r"), Ff=2), p))
    top.append(p)
    top.append(widget(Dictionary(T=String("badff"), FT=Name.Tx, Ff=Name.Foo)))
    # values
    top.append(widget(Dictionary(T=String("hello"), FT=Name.Tx, V=String(" Hello "), DV=String(" Default "))))
    top.append(widget(Dictionary(T=String("multi"), FT=Name.Ch, Ff=2097152, V=Array([String("a"), String("b")]))))
    top.append(widget(Dictionary(T=String("single"), FT=Name.Ch, V=Array([String("a"), String("b")]))))
    top.append(widget(Dictionary(T=String("check"), FT=Name.Btn, V=Name.Yes, AS=Name.Yes)))
    # "V" inherited by a named kid
    iv = ind(Dictionary(T=String("iv"), FT=Name.Tx, V=String("parent value"), DV=String("parent default"), Kids=Array()))
    iv.Kids.append(widget(Dictionary(T=String("kid")), iv))
    top.append(iv)
    # loops of "Kids" and "Parent"
    k1 = ind(Dictionary(T=String("k1"), FT=Name.Tx, Kids=Array()))
    k2 = ind(Dictionary(T=String("k2"), Parent=k1, Kids=Array()))
    k1.Kids.append(k2)
    k2.Kids.append(k1)
    k2.Kids.append(widget(Dictionary(T=String("leaf")), k2))
    top.append(k1)
    selfkid = ind(Dictionary(T=String("self"), FT=Name.Tx, Kids=Array()))
    selfkid.Kids.append(selfkid)
    top.append(selfkid)
    ploop = widget(Dictionary(T=String("ploop"), FT=Name.Tx))
    ploop.Parent = ploop
    top.append(ploop)
    # default appearances
    top.append(widget(Dictionary(T=String("da"), FT=Name.Tx, DA=String("/Helv 9 Tf 1 0 0 rg"))))
    dp = ind(Dictionary(T=String("dp"), FT=Name.Tx, DA=String("/Cour 10 Tf 0 0 1 rg 80 Tz"), Kids=Array()))
    dp.Kids.append(widget(Dictionary(T=String("dk")), dp))
    top.append(dp)
    top.append(widget(Dictionary(T=String("cmyk"), FT=Name.Tx, DA=String("0 0 0 1 k /Helv 0 Tf 2 Tc 3 Tw"))))

    page.obj.Annots = annots
    helv = ind(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    pdf.Root.AcroForm = ind(Dictionary(Fields=top, DA=String("/Helv 0 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=helv))))
    pdf.save(path)


def xfa(path, good):
    pdf = pikepdf.new()
    page = page_with(pdf)
    w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=[0, 0, 10, 10], T=String("x"),
                                     FT=Name.Tx, V=String("v")))
    page.obj.Annots = Array([w])
    if good:
        packets = Array([String("a"), pdf.make_stream(b"A"), String("b"), pdf.make_stream(b"B")])
    else:
        packets = Array([String("a")])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([w]), XFA=packets))
    pdf.save(path)


def annots(path):
    pdf = pikepdf.new()
    page = page_with(pdf)
    lst = Array()

    def annot(**entries):
        d = Dictionary(Type=Name.Annot, **entries)
        o = pdf.make_indirect(d)
        lst.append(o)
        return o

    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], Border=[0, 0, 2])
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], Border=Array([0, 0, 1, Array([3])]))
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], Border=[0, 0, -1])
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], Border=Array([0, Name.X, 1]))
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], Border=[0, 0, 1])
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], F=2)
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], F=32)
    annot(Subtype=Name.Square, Rect=[10, 10, 50, 50], F=4)
    annot(Subtype=Name.Square, Rect=[10, 10, 10, 50])
    onoff = Dictionary(On=ap(pdf), Off=ap(pdf, b""))
    annot(Subtype=Name.Widget, Rect=[60, 10, 70, 20], AS=Name.On, AP=Dictionary(N=onoff))
    yesoff = Dictionary(Yes=ap(pdf), Off=ap(pdf, b""))
    annot(Subtype=Name.Widget, Rect=[60, 30, 70, 40], AS=Name.Off, AP=Dictionary(N=yesoff, D=yesoff))
    annot(Subtype=Name.Widget, Rect=[60, 50, 70, 60], AS=Name.Bogus, AP=Dictionary(N=Dictionary(On=ap(pdf))))
    annot(Subtype=Name.Widget, Rect=[60, 70, 70, 80], AP=Dictionary(N=Dictionary()))
    annot(Subtype=Name.Stamp, Rect=[150, 150, 100, 100], AP=Dictionary(N=ap(pdf)), StructParent=3)
    annot(Rect=[1, 2, 3, 4], Contents=String("no subtype"))
    annot(Subtype=Name.Text, Rect=Array([1, 2, 3]), F=100000)
    lst.append(Dictionary(Type=Name.Annot, Subtype=Name.Circle, Rect=[5, 5, 25, 25], NM=String("direct")))
    lst.append(7)
    lst.append(None)
    page.obj.Annots = lst
    pdf.save(path)


def flatten(path):
    pdf = pikepdf.new()
    page = page_with(pdf, b"0 0 m 100 100 l S")
    lst = Array()
    fields = Array()
    for i, (rect, flags) in enumerate([([10, 10, 30, 20], 4), ([40, 10, 60, 20], 4), ([70, 10, 90, 20], 4),
                                       ([100, 10, 120, 20], 6)]):
        w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=rect, F=flags,
                                         T=String("f%d" % (i + 1)), FT=Name.Tx, V=String("v%d" % (i + 1)),
                                         AP=Dictionary(N=ap(pdf, b"0 g 0 0 20 10 re f", (0, 0, 20, 10))),
                                         P=page.obj))
        lst.append(w)
        fields.append(w)
        if i == 1:
            lst.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[0, 100, 50, 120])))
    page.obj.Annots = lst
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields))
    pdf.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fields(os.path.join(out, "fields.pdf"))
    xfa(os.path.join(out, "xfa2.pdf"), True)
    xfa(os.path.join(out, "xfa-bad.pdf"), False)
    annots(os.path.join(out, "annots.pdf"))
    flatten(os.path.join(out, "flatten.pdf"))


if __name__ == "__main__":
    main()
