#!/usr/bin/python3
"""Writes the fixtures of the field kinds into a folder, made with pikepdf:

  kinds.pdf       one page (400 x 500) of fields with appearances of their
                  own (the on states drawn as filled squares or disks):
                  text "maxlen" (MaxLen 5, V abcdefgh), "password" (flag
                  0x2000, V abcd); list boxes "single" (V [(a) (b)]), "multi"
                  (multi-select, V [(a) (b)]), "upper" (V (YES), option yes),
                  "pairs" (Opt [(a) [(x) (Display X)]], V (x)), "listtop"
                  (TI 2, V (Gamma)); combo boxes "combo" (V (x), shown
                  "Display X") and "free" (V (Other), no such option);
                  check boxes "check" (V /Yes) and "unchecked" (V /Off);
                  radio group "radio" of three kids (V /2, Opt [(A) (B)
                  (C)]); push button "push" (caption "Press"); signature
                  fields "lockex" (Lock /Exclude [(a) (b)]), "lockall"
                  (Lock /All with Fields) and "lockodd" (Action 7)
  bad-dv.pdf      kinds.pdf with "DV" of "multi" an array holding a number
  short-opt.pdf   kinds.pdf with the radio group's "Opt" of one entry
  bad-pairs.pdf   kinds.pdf with "Opt" of "pairs" holding [1 2] and [(y)]
  stripped.pdf    kinds.pdf without any appearance ("AP" removed)
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

ON = b"0 0 0 rg 3 3 14 14 re f"


def form_xobject(pdf, data, w=20, h=20):
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h], Resources=Dictionary())


def kinds(pdf):
    pdf.add_blank_page(page_size=(400, 500))
    page = pdf.pages[-1]
    page.obj.Contents = pdf.make_stream(b"")
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    page.obj.Resources = Dictionary(Font=Dictionary(Helv=helv))
    annots = Array()
    fields = Array()

    def widget(d, rect, parent=None, top=True):
        d.Type = Name.Annot
        d.Subtype = Name.Widget
        d.Rect = rect
        d.P = page.obj
        d.F = 4
        if "/MK" not in d:
            d.MK = Dictionary(BC=[0], BG=[1])
        if parent is not None:
            d.Parent = parent
        o = pdf.make_indirect(d)
        annots.append(o)
        if top and parent is None:
            fields.append(o)
        return o

    def text(name, value, rect, ff=0, **extra):
        widget(Dictionary(FT=Name.Tx, T=String(name), V=String(value), Ff=ff, DA=String("/Helv 10 Tf 0 g"), **extra),
               rect)

    def choice(name, value, opt, rect, ff=0, **extra):
        v = String(value) if isinstance(value, str) else Array([String(x) for x in value])
        widget(Dictionary(FT=Name.Ch, T=String(name), V=v, Ff=ff, Opt=opt, DA=String("/Helv 10 Tf 0 g"), **extra), rect)

    def strings(*xs):
        return Array([String(x) for x in xs])

    text("maxlen", "abcdefgh", [20, 460, 140, 480], MaxLen=5)
    text("password", "abcd", [160, 460, 280, 480], ff=0x2000)
    choice("single", ["a", "b"], strings("a", "b", "c"), [20, 380, 120, 440])
    choice("multi", ["a", "b"], strings("a", "b", "c"), [140, 380, 240, 440], ff=0x200000, DV=strings("a"))
    choice("upper", "YES", strings("yes", "no"), [260, 380, 360, 440])
    choice("pairs", "x", Array([String("a"), strings("x", "Display X")]), [20, 320, 120, 360])
    choice("listtop", "Gamma", strings("Alpha", "Beta", "Gamma", "Delta", "Epsilon"), [140, 300, 240, 360], TI=2)
    choice("combo", "x", Array([String("a"), strings("x", "Display X")]), [260, 330, 380, 350], ff=0x20000)
    choice("free", "Other", strings("one", "two"), [260, 300, 380, 320], ff=0x60000)

    def check(name, value, rect):
        ap = Dictionary(N=Dictionary(Yes=form_xobject(pdf, ON), Off=form_xobject(pdf, b"")))
        widget(Dictionary(FT=Name.Btn, T=String(name), V=Name(value), AS=Name(value), AP=ap,
                          DA=String("/ZaDb 0 Tf 0 g"), MK=Dictionary(BC=[0], BG=[1], CA=String("4"))), rect)

    check("check", "/Yes", [20, 240, 40, 260])
    check("unchecked", "/Off", [60, 240, 80, 260])

    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("radio"), Ff=0xC000, V=Name("/2"),
                                         Opt=strings("A", "B", "C"), Kids=Array(), DA=String("/ZaDb 0 Tf 0 g")))
    fields.append(radio)
    for i in range(3):
        state = Name("/%d" % (i + 1))
        disk = b"0 0 0 rg 10 16 m 13.3 16 16 13.3 16 10 c 16 6.7 13.3 4 10 4 c 6.7 4 4 6.7 4 10 c 4 13.3 6.7 16 10 16 c f"
        ap = Dictionary(N=Dictionary({str(state): form_xobject(pdf, disk), "/Off": form_xobject(pdf, b"")}))
        kid = widget(Dictionary(AS=state if i == 1 else Name.Off, AP=ap, MK=Dictionary(BC=[0], BG=[1], CA=String("l"))),
                     [120 + 30 * i, 240, 140 + 30 * i, 260], parent=radio)
        radio.Kids.append(kid)

    widget(Dictionary(FT=Name.Btn, T=String("push"), Ff=0x10000, DA=String("/Helv 10 Tf 0 g"),
                      MK=Dictionary(BC=[0], BG=[0.75], CA=String("Press")), BS=Dictionary(W=2, S=Name.B)),
           [260, 230, 360, 260])

    def signature(name, lock, rect):
        widget(Dictionary(FT=Name.Sig, T=String(name), Lock=pdf.make_indirect(lock)), rect)

    signature("lockex", Dictionary(Type=Name.SigFieldLock, Action=Name.Exclude, Fields=strings("a", "b")), [20, 20, 60, 40])
    signature("lockall", Dictionary(Type=Name.SigFieldLock, Action=Name.All, Fields=strings("a")), [80, 20, 120, 40])
    signature("lockodd", Dictionary(Type=Name.SigFieldLock, Action=7, Fields=strings("a")), [140, 20, 180, 40])

    page.obj.Annots = annots
    pdf.Root.AcroForm = Dictionary(Fields=fields, DR=Dictionary(Font=Dictionary(Helv=helv)), DA=String("/Helv 0 Tf 0 g"))


def field(pdf, name):
    for f in pdf.Root.AcroForm.Fields:
        if str(f.get("/T", "")) == name:
            return f
    raise KeyError(name)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pdf = pikepdf.new()
    kinds(pdf)
    pdf.save(os.path.join(folder, "kinds.pdf"))

    def variant(name, change):
        with pikepdf.open(os.path.join(folder, "kinds.pdf")) as p:
            change(p)
            p.save(os.path.join(folder, name))

    variant("bad-dv.pdf", lambda p: setattr(field(p, "multi"), "DV", Array([String("a"), 5, String("b")])))
    variant("short-opt.pdf", lambda p: setattr(field(p, "radio"), "Opt", Array([String("A")])))
    variant("bad-pairs.pdf", lambda p: setattr(field(p, "pairs"), "Opt",
                                               Array([String("a"), Array([1, 2]), Array([String("y")]),
                                                      Array([String("x"), String("Display X")])])))

    def strip(p):
        for a in p.pages[0].Annots:
            if "/AP" in a:
                del a["/AP"]
    variant("stripped.pdf", strip)


if __name__ == "__main__":
    main(sys.argv[1])
