#!/usr/bin/python3
"""Makes small PDFs with pikepdf that exercise the font classes:

  simple.pdf   DejaVu Sans embedded as a simple TrueType font (WinAnsi,
               ToUnicode), non-embedded Helvetica and Arial,Bold (standard
               widths), a Type 3 font, a subset-named non-embedded
               "ABCDEF+Wittenberg-Regular" and a font used only by a form
  cid.pdf      DejaVu Sans as a CIDFontType2 font (Identity-H, embedded),
               and a non-embedded Japanese font over UniJIS-UCS2-H

Usage: font_fixtures.py OUTDIR
"""
import sys
import os
import pikepdf
from pikepdf import Dictionary, Name, Array, Stream

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

TOUNICODE = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CMapName /Test def
1 begincodespacerange <00> <FF> endcodespacerange
2 beginbfchar
<41> <0041>
<42> <00660069>
endbfchar
1 beginbfrange
<43> <45> <0043>
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""


def page(pdf, fonts, content, xobjects=None):
    resources = Dictionary(Font=Dictionary(fonts))
    if xobjects:
        resources.XObject = Dictionary(xobjects)
    p = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 200], Resources=resources,
                                Contents=Stream(pdf, content)))
    pdf.pages.append(p)


def simple(out):
    pdf = pikepdf.new()
    data = open(DEJAVU, "rb").read()
    ff = Stream(pdf, data)
    ff.Length1 = len(data)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/DejaVuSans"), Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=ff))
    tt = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/DejaVuSans"),
                                      FirstChar=32, LastChar=126, Widths=[600] * 95,
                                      Encoding=Name.WinAnsiEncoding, FontDescriptor=desc,
                                      ToUnicode=Stream(pdf, TOUNICODE)))
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    arial = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/Arial,Bold")))
    witt = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType,
                                        BaseFont=Name("/ABCDEF+Wittenberg-Regular")))
    glyph = Stream(pdf, b"1000 0 0 0 750 750 d1 0 0 750 750 re f")
    t3 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, -200, 1000, 800],
                                      FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=65, LastChar=65,
                                      Widths=[1000], Encoding=Dictionary(Differences=[65, Name.sq]),
                                      CharProcs=Dictionary(sq=glyph), Resources=Dictionary()))
    times = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/Times-Italic")))
    form = Stream(pdf, b"BT /F1 10 Tf 5 5 Td (form) Tj ET")
    form.Type = Name.XObject
    form.Subtype = Name.Form
    form.BBox = [0, 0, 100, 100]
    form.Resources = Dictionary(Font=Dictionary(F1=times))
    page(pdf, {"/F1": tt, "/F2": helv, "/F3": arial, "/F4": t3, "/F5": witt},
         b"BT /F1 12 Tf 10 150 Td (ABC) Tj /F2 12 Tf (Hi) Tj /F3 12 Tf (Ar) Tj /F4 12 Tf (A) Tj "
         b"/F5 12 Tf (W) Tj ET /X1 Do", {"/X1": form})
    pdf.save(os.path.join(out, "simple.pdf"))


def cid(out):
    pdf = pikepdf.new()
    data = open(DEJAVU, "rb").read()
    ff = Stream(pdf, data)
    ff.Length1 = len(data)
    desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/DejaVuSans"), Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=ff))
    desc_font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2,
                                             BaseFont=Name("/DejaVuSans"),
                                             CIDSystemInfo=Dictionary(Registry="Adobe", Ordering="Identity",
                                                                      Supplement=0),
                                             FontDescriptor=desc, DW=500, W=[36, [684, 686], 68, 70, 600],
                                             CIDToGIDMap=Name.Identity))
    t0 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/DejaVuSans"),
                                      Encoding=Name("/Identity-H"), DescendantFonts=[desc_font]))
    jdesc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/MS-Mincho"), Flags=4,
                                         FontBBox=[0, -141, 1000, 859], ItalicAngle=0, Ascent=859, Descent=-141,
                                         CapHeight=700, StemV=80))
    jdesc_font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name("/MS-Mincho"),
                                              CIDSystemInfo=Dictionary(Registry="Adobe", Ordering="Japan1",
                                                                       Supplement=4),
                                              FontDescriptor=jdesc, DW=1000))
    jp = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/MS-Mincho-UniJIS-UCS2-H"),
                                      Encoding=Name("/UniJIS-UCS2-H"), DescendantFonts=[jdesc_font]))
    page(pdf, {"/F1": t0, "/F2": jp}, b"BT /F1 12 Tf 10 150 Td <00240025> Tj /F2 12 Tf 0 -30 Td <65E5672C> Tj ET")
    pdf.save(os.path.join(out, "cid.pdf"))


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    simple(out)
    cid(out)
