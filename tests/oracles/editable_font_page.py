#!/usr/bin/python3
"""Builds a one-page PDF from an editable font's output (pikepdf does the
writing): DIR holds program.bin (the subset program), tounicode.cmap,
text.bin (the shown bytes), widths.txt ("CID WIDTH" lines) and basefont.txt.
The page shows the text with a Type 0 / CIDFontType2 font, Identity-H.

Usage: editable_font_page.py DIR OUT.pdf
"""
import os
import sys
import pikepdf
from pikepdf import Dictionary, Name, Array, Stream

d, out = sys.argv[1], sys.argv[2]
read = lambda n: open(os.path.join(d, n), "rb").read()
pdf = pikepdf.new()
base = read("basefont.txt").decode().strip()
program = Stream(pdf, read("program.bin"))
program.Length1 = len(read("program.bin"))
w = Array()
for line in read("widths.txt").decode().split("\n"):
    if line.strip():
        cid, width = line.split()
        w.append(int(cid))
        w.append(Array([float(width)]))
desc = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/" + base), Flags=32,
                                    FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236,
                                    CapHeight=729, StemV=80, FontFile2=program))
cidfont = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name("/" + base),
                                       CIDSystemInfo=Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
                                       FontDescriptor=desc, W=w, CIDToGIDMap=Name.Identity))
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/" + base),
                                    Encoding=Name("/Identity-H"), DescendantFonts=[cidfont],
                                    ToUnicode=Stream(pdf, read("tounicode.cmap"))))
text = read("text.bin").hex().upper().encode()
content = b"BT /F1 24 Tf 20 100 Td <" + text + b"> Tj ET"
pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 400, 200],
                                         Resources=Dictionary(Font=Dictionary(F1=font)),
                                         Contents=Stream(pdf, content))))
pdf.save(out)
