#!/usr/bin/python3
"""Writes the fixtures of saving edited forms into a folder, made with pikepdf:

  states.pdf   one page (300 x 200): a check box "check" whose on state is
               /Gr#F6#DFe (Latin-1 bytes, V /Off) and a radio group "radio"
               of two kids with the states /Ja#C3#A4 (UTF-8 bytes) and /Nein
               (V /Off); every state has an appearance form of its own
  softmask.pdf one page (200 x 200) drawing the form /Fm1 (a transparency
               group in [/CalRGB ...], a green square) under the ExtGState
               /GS1, whose luminosity /SMask is a group in /DeviceCMYK with
               the backdrop [0 0 0 1] and a white square in the middle

With "dump" instead of a folder it reads a JSON list of [file, kind, locator]
from its standard input and prints, for each, the entries of the object as
JSON ({key: value text}): kind "field" finds the widget of page 1 whose "T"
is the locator, kind "annot" the annotation of page 1 whose "NM" is. The value
text is the value as qpdf writes it, with every reference written "R" (a
save numbers objects anew).
"""
import json
import os
import re
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def form_xobject(pdf, data, w=20, h=20):
    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h], Resources=Dictionary())


# pikepdf makes names from text (UTF-8): the fixtures' names are written with
# stand-ins, which the bytes replace before qpdf writes the file once more.
STAND_INS = ((b"/GrXXXe", b"/Gr#F6#DFe"), (b"/JaYYY", b"/Ja#C3#A4"))


def states(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 200))
    page = pdf.pages[0]
    page.obj.Contents = pdf.make_stream(b"")
    on = b"0 0 0 rg 3 3 14 14 re f"
    annots = Array()
    check = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, T=String("check"), Rect=[20, 100, 40, 120], F=4,
        P=page.obj, V=Name.Off, AS=Name.Off, MK=Dictionary(BC=[0], BG=[1], CA=String("4")),
        DA=String("/ZaDb 0 Tf 0 g")))
    check.AP = Dictionary(N=Dictionary({"/GrXXXe": form_xobject(pdf, on), "/Off": form_xobject(pdf, b"")}))
    annots.append(check)
    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("radio"), Ff=0xC000, V=Name.Off, Kids=Array(),
                                         DA=String("/ZaDb 0 Tf 0 g")))
    for i, state in enumerate(("/JaYYY", "/Nein")):
        kid = pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Widget, Parent=radio, Rect=[80 + 40 * i, 100, 100 + 40 * i, 120], F=4,
            P=page.obj, AS=Name.Off, MK=Dictionary(BC=[0], BG=[1], CA=String("l"))))
        kid.AP = Dictionary(N=Dictionary({state: form_xobject(pdf, on), "/Off": form_xobject(pdf, b"")}))
        radio.Kids.append(kid)
        annots.append(kid)
    page.obj.Annots = annots
    pdf.Root.AcroForm = Dictionary(Fields=Array([check, radio]))
    raw = path + ".raw"
    pdf.save(raw, object_stream_mode=pikepdf.ObjectStreamMode.disable, compress_streams=False)
    data = open(raw, "rb").read()
    for stand_in, name in STAND_INS:
        data = data.replace(stand_in, name)
    open(raw, "wb").write(data)
    # qpdf mends the cross-reference offsets the longer names moved.
    with pikepdf.open(raw) as mended:
        mended.save(path)
    os.remove(raw)


def softmask(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    page = pdf.pages[0]
    mask = pdf.make_stream(b"0 0 0 0 k 50 50 100 100 re f", Type=Name.XObject, Subtype=Name.Form,
                           BBox=[0, 0, 200, 200], Resources=Dictionary(),
                           Group=Dictionary(Type=Name.Group, S=Name.Transparency, CS=Name.DeviceCMYK))
    calrgb = Array([Name.CalRGB, Dictionary(WhitePoint=[0.9505, 1, 1.089])])
    form = pdf.make_stream(b"0.1 0.7 0.2 rg 20 20 160 160 re f", Type=Name.XObject, Subtype=Name.Form,
                           BBox=[0, 0, 200, 200], Resources=Dictionary(),
                           Group=Dictionary(Type=Name.Group, S=Name.Transparency, CS=calrgb))
    gs = Dictionary(Type=Name.ExtGState, SMask=Dictionary(Type=Name.Mask, S=Name.Luminosity, G=mask, BC=[0, 0, 0, 1]))
    page.obj.Resources = Dictionary(ExtGState=Dictionary(GS1=gs), XObject=Dictionary(Fm1=form))
    page.obj.Contents = pdf.make_stream(b"q /GS1 gs /Fm1 Do Q")
    pdf.save(path)


def text(value):
    """The value as PDF syntax (qpdf's), each reference written "R"."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if not isinstance(value, pikepdf.Object):
        return str(value)  # pikepdf hands out numbers as int and Decimal
    if value.is_indirect:
        return "R"
    return re.sub(rb"\d+ \d+ R", b"R", value.unparse()).decode("latin-1")


def dump():
    out = []
    for path, kind, locator in json.load(sys.stdin):
        pdf = pikepdf.open(path)
        found = None
        key = "/T" if kind == "field" else "/NM"
        for a in pdf.pages[0].obj.get("/Annots", []):
            if key in a and bytes(a[key]).decode("latin-1") == locator:
                found = a
        out.append(None if found is None else {k: text(found[k]) for k in found.keys()})
    print(json.dumps(out))


def main():
    if sys.argv[1] == "dump":
        dump()
        return
    os.makedirs(sys.argv[1], exist_ok=True)
    states(os.path.join(sys.argv[1], "states.pdf"))
    softmask(os.path.join(sys.argv[1], "softmask.pdf"))


if __name__ == "__main__":
    main()
