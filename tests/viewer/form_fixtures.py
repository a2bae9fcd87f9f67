#!/usr/bin/python3
"""Form fixtures for the viewer's tests, and pikepdf's view of a file's fields.

  form_fixtures.py make OUT.pdf    a three-page document: page 1 holds one field
                                   of every kind (text with automatic size and a
                                   long value, password, read-only, hidden,
                                   multi-line, check box, radio group of two,
                                   combo box, multi-select list box with top
                                   index 3 and items 5 and 7 selected, signature,
                                   push button); page 2 a link; page 3 nothing
  form_fixtures.py dump IN.pdf     one JSON object per terminal field: full name,
                                   FT, V (names and strings as text), and the AS
                                   of each of its widgets
  form_fixtures.py widgets IN.pdf  per page, one line: the number of its visible
                                   widget annotations that belong to a field
"""
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def make(out):
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    zadb = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.ZapfDingbats))
    for i in range(3):
        content = pdf.make_stream(("BT /F1 24 Tf 72 60 Td (Page %d) Tj ET" % (i + 1)).encode())
        page = Dictionary(Type=Name.Page, MediaBox=Array([0, 0, 612, 792]), Contents=content,
                          Resources=Dictionary(Font=Dictionary(F1=helv)))
        pdf.pages.append(pikepdf.Page(page))
    pages = [p.obj for p in pdf.pages]
    fields = Array()
    annots = Array()

    def widget(rect, **extra):
        d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), P=pages[0], F=4, **extra)
        return d

    def box(state):
        # A check mark for the on state, nothing for the off state.
        on = pdf.make_stream(b"q BT 0 g /ZaDb 12 Tf 2 3 Td (4) Tj ET Q",
                             Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 16, 16]),
                             Resources=Dictionary(Font=Dictionary(ZaDb=zadb)))
        off = pdf.make_stream(b"", Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 16, 16]))
        return Dictionary(N=Dictionary({"/" + state: on, "/Off": off}))

    def text(name, rect, value="", ff=0, da="/Helv 12 Tf 0 g", **extra):
        f = pdf.make_indirect(widget(rect, FT=Name.Tx, T=String(name), V=String(value), Ff=ff, DA=String(da),
                                     **extra))
        fields.append(f)
        annots.append(f)
        return f

    text("auto", [40, 740, 240, 760], "A rather long value that cannot fit the box at twelve points",
         da="/Helv 0 Tf 0 g", TU=String("Automatic size"))
    text("password", [260, 740, 400, 760], "secret", ff=1 << 13, da="/Helv 12 Tf 0 0 1 rg")
    text("readonly", [420, 740, 560, 760], "fixed", ff=1)
    hidden = text("hidden", [40, 700, 240, 720], "unseen")
    hidden.F = 6
    text("multi", [260, 640, 560, 720], "one\ntwo", ff=1 << 12, Q=1, MaxLen=20)

    check = pdf.make_indirect(widget([40, 660, 56, 676], FT=Name.Btn, T=String("check"), V=Name.Off,
                                     AS=Name.Off, AP=box("Yes"),
                                     MK=Dictionary(CA=String("4"), BG=Array([1, 1, 0]))))
    fields.append(check)
    annots.append(check)

    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("radio"), Ff=1 << 15, V=Name.Off, Kids=Array()))
    for i, state in enumerate(("A", "B")):
        kid = pdf.make_indirect(widget([80 + 30 * i, 660, 96 + 30 * i, 676], Parent=radio, AS=Name.Off,
                                       AP=box(state), MK=Dictionary(CA=String("l"))))
        radio.Kids.append(kid)
        annots.append(kid)
    fields.append(radio)

    combo = pdf.make_indirect(widget([40, 600, 240, 620], FT=Name.Ch, T=String("combo"), Ff=1 << 17,
                                     Opt=Array([Array([String("a"), String("Alpha")]),
                                                Array([String("b"), String("Beta")])]),
                                     V=String("b"), DA=String("/Helv 10 Tf 0 g")))
    fields.append(combo)
    annots.append(combo)

    items = ["Item %d" % i for i in range(10)]
    listbox = pdf.make_indirect(widget([260, 520, 400, 620], FT=Name.Ch, T=String("list"), Ff=1 << 21,
                                       Opt=Array([String(s) for s in items]), TI=3,
                                       V=Array([String(items[5]), String(items[7])]), I=Array([5, 7]),
                                       DA=String("/Helv 10 Tf 0 g")))
    fields.append(listbox)
    annots.append(listbox)

    sig = pdf.make_indirect(widget([420, 520, 560, 560], FT=Name.Sig, T=String("sig")))
    fields.append(sig)
    annots.append(sig)

    button = pdf.make_indirect(widget([40, 520, 140, 540], FT=Name.Btn, T=String("button"), Ff=1 << 16,
                                      MK=Dictionary(CA=String("Next")),
                                      A=Dictionary(S=Name.Named, N=Name.NextPage)))
    fields.append(button)
    annots.append(button)

    pages[0].Annots = annots
    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([72, 600, 300, 640]),
                                        Border=Array([0, 0, 0]),
                                        A=Dictionary(S=Name.URI, URI=String("https://example.org/"))))
    pages[1].Annots = Array([link])
    pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String("/Helv 0 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb)))
    pdf.save(out)


def text_of(value):
    if isinstance(value, pikepdf.Name):
        return str(value)[1:]
    if isinstance(value, pikepdf.Array):
        return [text_of(v) for v in value]
    if value is None:
        return None
    return str(value)


def dump(path):
    with pikepdf.open(path) as pdf:
        def walk(field, prefix):
            name = prefix + ("." if prefix and "/T" in field else "") + (str(field.T) if "/T" in field else "")
            kids = field.get("/Kids")
            terminal = kids is None or all("/T" not in k for k in kids)
            if not terminal:
                for k in kids:
                    walk(k, name)
                return
            widgets = list(kids) if kids is not None else [field]
            ft = field.get("/FT")
            parent = field.get("/Parent")
            while ft is None and parent is not None:
                ft = parent.get("/FT")
                parent = parent.get("/Parent")
            print(json.dumps({"name": name, "FT": text_of(ft), "V": text_of(field.get("/V")),
                              "AS": [text_of(w.get("/AS")) for w in widgets]}))

        for f in pdf.Root.AcroForm.Fields:
            walk(f, "")


def widgets(path):
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            count = 0
            for a in page.obj.get("/Annots", []):
                if a.get("/Subtype") != Name.Widget or int(a.get("/F", 0)) & (2 | 32):
                    continue
                field, ft = a, None
                for _ in range(32):
                    if field is None:
                        break
                    ft = field.get("/FT")
                    if ft is not None:
                        break
                    field = field.get("/Parent")
                if ft in (Name.Tx, Name.Ch, Name.Btn, Name.Sig):
                    count += 1
            print(count)


if __name__ == "__main__":
    modes = {"make": make, "dump": dump, "widgets": widgets}
    if len(sys.argv) != 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]](sys.argv[2])
