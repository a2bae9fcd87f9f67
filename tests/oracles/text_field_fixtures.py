#!/usr/bin/python3
"""Writes text-field fixtures into a folder, made with pikepdf:

  textfields.pdf  one page (400 x 500), no appearance streams (NeedAppearances
                  true), DA "/Helv 12 Tf 0 g" unless said otherwise:
                  "plain" (V Hello World), "right" (Q 2, V Right side),
                  "centred" (Q 1, V In the middle), "auto" (DA size 0,
                  V Automatic size), "autolong" (DA size 0, a long value in a
                  short box), "multi" (multi-line, three lines by CR),
                  "automl" (multi-line, DA size 0, two lines), "password"
                  (flag 0x2000, V secret), "comb" (comb, MaxLen 6, V ABC123),
                  "combq" (comb, MaxLen 7, Q 1, V XYZ), "plain2" (size 10),
                  "plain3" (size 20), "twolines" (single line, V top CR
                  bottom: only "top" shows), "automl3" (multi-line, DA size
                  0, V a LF b LF c in a box 100 x 30)
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

FIELDS = [
    # name, value, rect, flags, extra
    ("plain", "Hello World", [20, 450, 220, 470], 0, {}),
    ("right", "Right side", [20, 420, 220, 440], 0, {"Q": 2}),
    ("centred", "In the middle", [20, 390, 220, 410], 0, {"Q": 1}),
    ("auto", "Automatic size", [240, 440, 380, 475], 0, {"DA": "/Helv 0 Tf 0 g"}),
    ("autolong", "A rather long value that has to shrink", [240, 400, 380, 420], 0, {"DA": "/Helv 0 Tf 0 g"}),
    ("multi", "First line\rSecond line here\rThird", [20, 280, 220, 370], 0x1000, {}),
    ("automl", "Upper text\rLower text", [240, 300, 380, 370], 0x1000, {"DA": "/Helv 0 Tf 0 g"}),
    ("password", "secret", [20, 240, 220, 260], 0x2000, {}),
    ("comb", "ABC123", [20, 190, 200, 215], 0x1000000, {"MaxLen": 6}),
    ("combq", "XYZ", [20, 150, 230, 175], 0x1000000, {"MaxLen": 7, "Q": 1}),
    ("plain2", "Second plain 0123", [20, 100, 220, 116], 0, {"DA": "/Helv 10 Tf 0 g"}),
    ("plain3", "Large", [240, 90, 380, 125], 0, {"DA": "/Helv 20 Tf 0 g"}),
    ("twolines", "top\rbottom", [240, 240, 380, 260], 0, {}),
    ("automl3", "a\nb\nc", [240, 180, 340, 210], 0x1000, {"DA": "/Helv 0 Tf 0 g"}),
]


def make(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(400, 500))
    page = pdf.pages[0]
    page.obj.Contents = pdf.make_stream(b"")
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    annots = Array()
    for name, value, rect, ff, extra in FIELDS:
        d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name), V=String(value), Ff=ff,
                       Rect=rect, P=page.obj, F=4, DA=String(extra.get("DA", "/Helv 12 Tf 0 g")),
                       MK=Dictionary(BC=[0], BG=[1]))
        for key in ("Q", "MaxLen"):
            if key in extra:
                d[Name("/" + key)] = extra[key]
        annots.append(pdf.make_indirect(d))
    page.obj.Annots = annots
    pdf.Root.AcroForm = Dictionary(Fields=Array(list(annots)), NeedAppearances=True,
                                   DR=Dictionary(Font=Dictionary(Helv=helv)), DA=String("/Helv 0 Tf 0 g"))
    pdf.save(path)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    make(os.path.join(sys.argv[1], "textfields.pdf"))
