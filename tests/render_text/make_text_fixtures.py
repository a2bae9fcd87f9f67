#!/usr/bin/python3
"""Makes the text fixtures of the renderer's text tests with pikepdf and
fontTools, from fonts the system installs:

  type1.pdf      NimbusSans (URW base 35, a Type 1 program whose .notdef is
                 not its first glyph) embedded as FontFile, with Differences
  cff.pdf        the CFF program of NimbusRoman's OpenType file as FontFile3 (Type1C)
  truetype.pdf   DejaVu Sans embedded as FontFile2 (WinAnsi)
  cid_bare.pdf   a subset of Noto Sans CJK (a CID-keyed CFF program whose
                 glyph indices differ from its CIDs) as FontFile3 CIDFontType0C
  cid_otf.pdf    the same subset wrapped in OpenType (FontFile3 OpenType)
  substitutes.pdf  TrueType fonts that are not embedded (Arial,Bold, Symbol,
                 LucidaConsole) and one whose FontFile2 is damaged
  std14.pdf      Helvetica, Times-Bold, Courier-Oblique, Symbol, ZapfDingbats, not embedded
  type3.pdf      a Type 3 font of two glyphs, one of them showing the font itself
  modes.pdf      one line in each render mode 0 to 7, the clip modes followed by an image
  alpha.pdf      text with ca 0.5
  vertical.pdf   Noto Sans CJK subset as Identity-V text
and cid.json with the CIDs and glyph indices of the subset (fontTools), and
the subset itself (cid_subset.otf).

Usage: make_text_fixtures.py OUTDIR
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pikepdf
from fontTools.ttLib import TTFont
from pikepdf import Array, Dictionary, Name, Stream

T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
OTF = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"
TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
CJK_TEXT = "\u4e00\u4e8c\u4e09\u6587\u5b57\u3042\u30a2"


def save(pdf, path):
    # Test programs may make the fixtures at the same time: each file appears whole.
    tmp = "%s.%d" % (path, os.getpid())
    pdf.save(tmp)
    os.replace(tmp, path)


def new_page(pdf, resources, content, box=(0, 0, 300, 200)):
    page = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=list(box), Resources=resources,
                                   Contents=Stream(pdf, content)))
    pdf.pages.append(page)


def type1_lengths(data):
    start = data.index(b"eexec") + 5
    while data[start:start + 1] in (b"\r", b"\n", b" "):
        start += 1
    end = data.rindex(b"cleartomark")
    zeros = end
    while zeros > 0 and data[zeros - 1:zeros] in (b"0", b"\r", b"\n", b" ", b"\t"):
        zeros -= 1
    return start, zeros - start, len(data) - zeros


def descriptor(pdf, name, flags=32, **files):
    return pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/" + name), Flags=flags,
                                        FontBBox=[-200, -300, 1200, 1000], ItalicAngle=0, Ascent=900,
                                        Descent=-250, CapHeight=700, StemV=80, **files))


def simple_text(font_name, size=24, text=b"Hamburg AV 123"):
    return b"BT /%s %d Tf 20 120 Td (%s) Tj ET" % (font_name.encode(), size, text)


def type1(out):
    pdf = pikepdf.new()
    data = open(T1, "rb").read()
    a, b, c = type1_lengths(data)
    ff = Stream(pdf, data)
    ff.Length1, ff.Length2, ff.Length3 = a, b, c
    desc = descriptor(pdf, "NimbusSans-Regular", FontFile=ff)
    # Codes 1 and 2 name glyphs by Differences; 'A' stays StandardEncoding's.
    enc = Dictionary(Type=Name.Encoding, BaseEncoding=Name.WinAnsiEncoding,
                     Differences=[1, Name("/Aring"), Name("/germandbls"), 200, Name("/ccedilla")])
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/NimbusSans-Regular"),
                                        FirstChar=0, LastChar=255, Widths=[556] * 256, Encoding=enc,
                                        FontDescriptor=desc))
    content = simple_text("F1") + b" BT /F1 24 Tf 20 60 Td <0102C84156> Tj ET"
    new_page(pdf, Dictionary(Font=Dictionary(F1=font)), content)
    save(pdf, os.path.join(out, "type1.pdf"))


def cff(out):
    pdf = pikepdf.new()
    raw = TTFont(OTF).reader["CFF "]
    ff = Stream(pdf, bytes(raw))
    ff.Subtype = Name("/Type1C")
    desc = descriptor(pdf, "NimbusRoman-Regular", flags=34, FontFile3=ff)
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/NimbusRoman-Regular"),
                                        FirstChar=0, LastChar=255, Widths=[500] * 256,
                                        Encoding=Name.WinAnsiEncoding, FontDescriptor=desc))
    new_page(pdf, Dictionary(Font=Dictionary(F1=font)), simple_text("F1") + b" BT /F1 24 Tf 20 60 Td (\xe4\xdf\xe9) Tj ET")
    save(pdf, os.path.join(out, "cff.pdf"))


def truetype(out):
    pdf = pikepdf.new()
    data = open(TTF, "rb").read()
    ff = Stream(pdf, data)
    ff.Length1 = len(data)
    desc = descriptor(pdf, "DejaVuSans", FontFile2=ff)
    tt = TTFont(TTF)
    cmap = tt.getBestCmap()
    widths = []
    for code in range(32, 256):
        ch = bytes([code]).decode("cp1252", errors="replace")
        g = cmap.get(ord(ch))
        widths.append(round(tt["hmtx"][g][0] * 1000 / tt["head"].unitsPerEm) if g else 0)
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/DejaVuSans"),
                                        FirstChar=32, LastChar=255, Widths=widths, Encoding=Name.WinAnsiEncoding,
                                        FontDescriptor=desc))
    new_page(pdf, Dictionary(Font=Dictionary(F1=font)), simple_text("F1") + b" BT /F1 24 Tf 20 60 Td (\xe4\xdf\x80) Tj ET")
    save(pdf, os.path.join(out, "truetype.pdf"))


def cjk_subset(workdir):
    sub = os.path.join(workdir, "cjk_subset.otf")
    subprocess.run(["pyftsubset", CJK, "--font-number=0", "--text=" + CJK_TEXT, "--output-file=" + sub,
                    "--no-hinting", "--desubroutinize"], check=True)
    return sub


def cid_font(pdf, sub, wrapped, vertical=False):
    tt = TTFont(sub)
    cmap = tt.getBestCmap()
    order = tt.getGlyphOrder()
    cids = []
    table = []
    for ch in CJK_TEXT:
        name = cmap[ord(ch)]
        cid = int(name[3:]) if name.startswith("cid") else order.index(name)
        cids.append(cid)
        table.append({"char": ord(ch), "cid": cid, "gid": order.index(name), "name": name})
    if wrapped:
        ff = Stream(pdf, open(sub, "rb").read())
        ff.Subtype = Name("/OpenType")
    else:
        ff = Stream(pdf, bytes(tt.reader["CFF "]))
        ff.Subtype = Name("/CIDFontType0C")
    desc = descriptor(pdf, "NotoSansCJKjp-Regular", flags=4, FontFile3=ff)
    cidfont = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType0,
                                           BaseFont=Name("/NotoSansCJKjp-Regular"),
                                           CIDSystemInfo=Dictionary(Registry="Adobe", Ordering="Japan1", Supplement=6),
                                           FontDescriptor=desc, DW=1000))
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/NotoSansCJKjp-Regular"),
                                        Encoding=Name("/Identity-V" if vertical else "/Identity-H"),
                                        DescendantFonts=[cidfont]))
    codes = b"".join(cid.to_bytes(2, "big") for cid in cids)
    return font, codes, table


def cid(out, workdir):
    sub = cjk_subset(workdir)
    for wrapped, name in ((False, "cid_bare.pdf"), (True, "cid_otf.pdf")):
        pdf = pikepdf.new()
        font, codes, table = cid_font(pdf, sub, wrapped)
        new_page(pdf, Dictionary(Font=Dictionary(F1=font)), b"BT /F1 28 Tf 20 100 Td <" + codes.hex().encode() + b"> Tj ET")
        save(pdf, os.path.join(out, name))
    tmp = os.path.join(out, "cid.json.%d" % os.getpid())
    with open(tmp, "w") as f:
        json.dump(table, f)
    os.replace(tmp, os.path.join(out, "cid.json"))
    pdf = pikepdf.new()
    font, codes, table = cid_font(pdf, sub, False, vertical=True)
    new_page(pdf, Dictionary(Font=Dictionary(F1=font)), b"BT /F1 24 Tf 130 280 Td <" + codes.hex().encode() + b"> Tj ET",
             box=(0, 0, 300, 300))
    save(pdf, os.path.join(out, "vertical.pdf"))


def std14(out):
    pdf = pikepdf.new()
    fonts = {}
    for i, base in enumerate(["Helvetica", "Times-Bold", "Courier-Oblique", "Symbol", "ZapfDingbats"]):
        fonts["/F%d" % i] = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/" + base)))
    content = (b"BT /F0 20 Tf 20 170 Td (Helvetica AVa) Tj ET BT /F1 20 Tf 20 140 Td (Times Bold) Tj ET "
               b"BT /F2 20 Tf 20 110 Td (Courier) Tj ET BT /F3 20 Tf 20 80 Td (abgdp) Tj ET "
               b"BT /F4 20 Tf 20 50 Td (3456nm) Tj ET")
    new_page(pdf, Dictionary(Font=Dictionary(fonts)), content)
    save(pdf, os.path.join(out, "std14.pdf"))


def substitutes(out):
    pdf = pikepdf.new()
    fonts = {}
    for key, base, flags in (("/F0", "Arial,Bold", 32), ("/F1", "Symbol", 4), ("/F2", "LucidaConsole", 32)):
        desc = descriptor(pdf, base.replace(",", "-"), flags=flags)
        fonts[key] = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/" + base),
                                                  FirstChar=32, LastChar=126, Widths=[600] * 95,
                                                  Encoding=Name.WinAnsiEncoding, FontDescriptor=desc))
    broken = bytearray(open(TTF, "rb").read()[:4000])
    broken[12:400] = b"\xff" * 388
    ff = Stream(pdf, bytes(broken))
    ff.Length1 = len(broken)
    fonts["/F3"] = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/DejaVuSans"),
                                                FirstChar=32, LastChar=126, Widths=[600] * 95,
                                                Encoding=Name.WinAnsiEncoding,
                                                FontDescriptor=descriptor(pdf, "DejaVuSans", FontFile2=ff)))
    content = (b"BT /F0 20 Tf 20 160 Td (Arial Bold) Tj ET BT /F1 20 Tf 20 120 Td (abc) Tj ET "
               b"BT /F2 20 Tf 20 80 Td (Lucida) Tj ET BT /F3 20 Tf 20 40 Td (Broken) Tj ET")
    new_page(pdf, Dictionary(Font=Dictionary(fonts)), content)
    save(pdf, os.path.join(out, "substitutes.pdf"))


def type3(out):
    pdf = pikepdf.new()
    square = Stream(pdf, b"1000 0 d0 0 0 m 800 0 l 800 800 l 0 800 l h f")
    # Glyph "b" shows the font itself: nesting ends at the renderer's bound.
    recursive = Stream(pdf, b"1000 0 d0 100 100 600 600 re f BT /T3 1 Tf 0 0 Td (b) Tj ET")
    t3 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 1000, 1000],
                                      FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=97, LastChar=98,
                                      Widths=[1000, 1000],
                                      Encoding=Dictionary(Type=Name.Encoding, Differences=[97, Name.a, Name.b]),
                                      CharProcs=Dictionary(a=square, b=recursive)))
    t3.Resources = Dictionary(Font=Dictionary(T3=t3))
    new_page(pdf, Dictionary(Font=Dictionary(T3=t3)),
             b"BT /T3 30 Tf 20 120 Td (aab) Tj 1 0 0 rg (a) Tj ET")
    save(pdf, os.path.join(out, "type3.pdf"))


def modes(out):
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    img = Stream(pdf, bytes([0, 0, 255] * 64))
    img.Type, img.Subtype, img.Width, img.Height = Name.XObject, Name.Image, 8, 8
    img.ColorSpace, img.BitsPerComponent = Name.DeviceRGB, 8
    parts = []
    for mode in range(8):
        y = 380 - mode * 48
        parts.append(b"q 0.8 0 0 RG 1 w 0 0.5 0 rg BT /F1 40 Tf %d Tr 20 %d Td (Mode %d WM) Tj ET" % (mode, y, mode))
        if mode >= 4:
            parts.append(b"q 300 0 0 44 10 %d cm /Im1 Do Q" % (y - 8))
        parts.append(b"Q")
    # After the matching Q no clip is left: this image is whole.
    parts.append(b"q 40 0 0 10 300 10 cm /Im1 Do Q")
    new_page(pdf, Dictionary(Font=Dictionary(F1=helv), XObject=Dictionary(Im1=img)), b"\n".join(parts),
             box=(0, 0, 360, 420))
    save(pdf, os.path.join(out, "modes.pdf"))


def alpha(out):
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/Helvetica-Bold")))
    gs = Dictionary(Type=Name.ExtGState, ca=0.5)
    content = (b"0 0 1 rg 20 40 200 100 re f /GS1 gs 1 0 0 rg BT /F1 48 Tf 30 80 Td (Alpha) Tj ET")
    new_page(pdf, Dictionary(Font=Dictionary(F1=helv), ExtGState=Dictionary(GS1=gs)), content)
    save(pdf, os.path.join(out, "alpha.pdf"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as workdir:
        type1(out)
        cff(out)
        truetype(out)
        cid(out, workdir)
        tmp = os.path.join(out, "cid_subset.otf.%d" % os.getpid())
        shutil.copy(os.path.join(workdir, "cjk_subset.otf"), tmp)
        os.replace(tmp, os.path.join(out, "cid_subset.otf"))
        std14(out)
        substitutes(out)
        type3(out)
        modes(out)
        alpha(out)


if __name__ == "__main__":
    main()
