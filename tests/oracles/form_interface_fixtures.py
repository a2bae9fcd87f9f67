#!/usr/bin/python3
"""Writes the fixtures of the form interface into a folder, made with pikepdf:

  names.pdf   one page (400 x 300): two top-level text fields both named
              "dup" (V (first), (second)); a node "group" with the text
              kids "a" (V (ga)) and "b"; a field "odd" of the unknown type
              /Zz; a node "empty" without kids; a multi-select list box
              "list" (Opt [[(A) (One)] [(B) (Two)] [(C) (Three)]], V [(A)
              (C)]); a radio group "radio" of two kids with on states /1
              and /2 whose V (/9) is neither; a check box "check" (V /Off)
  values.pdf  one page (400 x 300) of fields whose values the form data
              carries: a text field whose partial name holds a dot "x.y"
              (V (dot)) beside a node "x" with the text kid "y" (V (kid));
              a multi-line text field "lines" (Ff 0x1000, V (one)); a text
              field "max" (MaxLen 5, V (ab)); a combo box "combo" (Opt [(A)
              (B)], V (A)); a list box "list" (Opt [(a) (b)], V (a)); a
              check box "check" (states /Yes and /Off, V /Off); a radio
              group "radio" (on states /1 and /2, V /1); a push button
              "push" (Ff 0x10000, no export bit)
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def form_xobject(pdf, data, w=20, h=20):
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h])


def form_page(pdf):
    """A blank page with Helvetica at hand; widget(d, rect, parent) makes a
    printable widget of the page, listed among its annotations and, without a
    parent, among the form's fields."""
    pdf.add_blank_page(page_size=(400, 300))
    page = pdf.pages[-1]
    page.obj.Contents = pdf.make_stream(b"")
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    annots = Array()
    fields = Array()

    def widget(d, rect, parent=None):
        d.Type = Name.Annot
        d.Subtype = Name.Widget
        d.Rect = rect
        d.P = page.obj
        d.F = 4
        if parent is not None:
            d.Parent = parent
        o = pdf.make_indirect(d)
        annots.append(o)
        if parent is None:
            fields.append(o)
        return o

    return page, helv, annots, fields, widget


def names(pdf):
    page, helv, annots, fields, widget = form_page(pdf)

    da = String("/Helv 10 Tf 0 g")
    widget(Dictionary(FT=Name.Tx, T=String("dup"), V=String("first"), DA=da), [20, 260, 120, 280])
    widget(Dictionary(FT=Name.Tx, T=String("dup"), V=String("second"), DA=da), [140, 260, 240, 280])
    group = pdf.make_indirect(Dictionary(T=String("group"), Kids=Array()))
    fields.append(group)
    group.Kids.append(widget(Dictionary(FT=Name.Tx, T=String("a"), V=String("ga"), DA=da), [20, 220, 120, 240], group))
    group.Kids.append(widget(Dictionary(FT=Name.Tx, T=String("b"), DA=da), [140, 220, 240, 240], group))
    widget(Dictionary(FT=Name.Zz, T=String("odd")), [260, 220, 300, 240])
    fields.append(pdf.make_indirect(Dictionary(T=String("empty"))))
    opt = Array([Array([String("A"), String("One")]), Array([String("B"), String("Two")]),
                 Array([String("C"), String("Three")])])
    widget(Dictionary(FT=Name.Ch, T=String("list"), Ff=0x200000, Opt=opt, V=Array([String("A"), String("C")]), DA=da),
           [20, 120, 120, 200])
    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("radio"), Ff=0xC000, V=Name("/9"), Kids=Array()))
    fields.append(radio)
    for i in range(2):
        state = "/%d" % (i + 1)
        ap = Dictionary(N=Dictionary({state: form_xobject(pdf, b"0 g 4 4 12 12 re f"), "/Off": form_xobject(pdf, b"")}))
        radio.Kids.append(widget(Dictionary(AS=Name.Off, AP=ap), [140 + 30 * i, 160, 160 + 30 * i, 180], radio))
    ap = Dictionary(N=Dictionary(Yes=form_xobject(pdf, b"0 g 3 3 14 14 re f"), Off=form_xobject(pdf, b"")))
    widget(Dictionary(FT=Name.Btn, T=String("check"), V=Name.Off, AS=Name.Off, AP=ap), [260, 160, 280, 180])
    page.obj.Annots = annots
    pdf.Root.AcroForm = Dictionary(Fields=fields, DR=Dictionary(Font=Dictionary(Helv=helv)), DA=da)


def values(pdf):
    page, helv, annots, fields, widget = form_page(pdf)

    da = String("/Helv 10 Tf 0 g")
    widget(Dictionary(FT=Name.Tx, T=String("x.y"), V=String("dot"), DA=da), [20, 260, 120, 280])
    x = pdf.make_indirect(Dictionary(T=String("x"), Kids=Array()))
    fields.append(x)
    x.Kids.append(widget(Dictionary(FT=Name.Tx, T=String("y"), V=String("kid"), DA=da), [140, 260, 240, 280], x))
    widget(Dictionary(FT=Name.Tx, T=String("lines"), Ff=0x1000, V=String("one"), DA=da), [20, 190, 200, 250])
    widget(Dictionary(FT=Name.Tx, T=String("max"), MaxLen=5, V=String("ab"), DA=da), [220, 230, 320, 250])
    widget(Dictionary(FT=Name.Ch, T=String("combo"), Ff=0x20000, Opt=Array([String("A"), String("B")]), V=String("A"),
                      DA=da), [220, 200, 320, 220])
    widget(Dictionary(FT=Name.Ch, T=String("list"), Opt=Array([String("a"), String("b")]), V=String("a"), DA=da),
           [20, 120, 120, 180])

    def states(on, mark):
        return Dictionary(N=Dictionary({on: form_xobject(pdf, mark), "/Off": form_xobject(pdf, b"")}))

    widget(Dictionary(FT=Name.Btn, T=String("check"), V=Name.Off, AS=Name.Off, AP=states("/Yes", b"0 g 3 3 14 14 re f")),
           [140, 160, 160, 180])
    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("radio"), Ff=0xC000, V=Name("/1"), Kids=Array()))
    fields.append(radio)
    for i in range(2):
        state = "/%d" % (i + 1)
        radio.Kids.append(widget(Dictionary(AS=Name(state) if i == 0 else Name.Off,
                                            AP=states(state, b"0 g 4 4 12 12 re f")),
                                 [180 + 30 * i, 160, 200 + 30 * i, 180], radio))
    widget(Dictionary(FT=Name.Btn, T=String("push"), Ff=0x10000, DA=da, MK=Dictionary(CA=String("Go"))),
           [260, 160, 360, 180])
    page.obj.Annots = annots
    pdf.Root.AcroForm = Dictionary(Fields=fields, DR=Dictionary(Font=Dictionary(Helv=helv)), DA=da)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, make in (("names.pdf", names), ("values.pdf", values)):
        pdf = pikepdf.new()
        make(pdf)
        pdf.save(os.path.join(folder, name))


if __name__ == "__main__":
    main(sys.argv[1])
