#!/usr/bin/python3
"""Makes the pages of the content benchmark (pikepdf): make_content_pages.py DIR

  ei-candidates.pdf  an inline image whose 280 KB of data are "00 EI (" over
                     and over: every "EI" a candidate end followed by an
                     unterminated string
  direct-fonts.pdf   2,400 "Tf" of a TrueType font (DejaVu Sans, embedded)
                     whose dictionary is written directly in the resources
  soft-masks.pdf     sixteen 2 x 2 RGB images, each with a 1-bit soft mask of
                     34,862 x 4,332 pixels (text-like bands of ink)
  blank.pdf          an empty page (what starting the programs costs)
"""

import os
import random
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def ei_candidates(path):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(300, 300))
    data = b"00 EI (" * 40000
    content = (b"q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID " + data +
               b" 00010203> EI Q 0 0 1 rg 10 10 20 20 re f")
    page.obj.Contents = pdf.make_stream(content)
    pdf.save(path)


def direct_fonts(path):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(595, 842))
    program = open(FONT, "rb").read()
    stream = pdf.make_stream(program, Length1=len(program))
    descriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name("/DejaVuSans"), Flags=32,
                                              FontBBox=Array([-1021, -463, 1793, 1232]), ItalicAngle=0,
                                              Ascent=928, Descent=-236, CapHeight=729, StemV=80, FontFile2=stream))
    font = Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/DejaVuSans"), FirstChar=32,
                      LastChar=126, Widths=Array([600] * 95), Encoding=Name.WinAnsiEncoding,
                      FontDescriptor=descriptor)
    page.obj.Resources = Dictionary(Font=Dictionary(F1=font))
    lines = []
    for i in range(2400):
        x, y = 20 + (i % 8) * 70, 820 - (i // 8) * 2.7
        lines.append(b"BT /F1 %d Tf %.1f %.1f Td (Word%d) Tj ET" % (6 + i % 3, x, y, i % 100))
    page.obj.Contents = pdf.make_stream(b"\n".join(lines))
    pdf.save(path)


def soft_masks(path):
    width, height = 34862, 4332
    row_bytes = (width + 7) // 8
    rng = random.Random(42)
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(960, 540))
    content = b""
    xobjects = {}
    # A few hundred distinct rows of ink runs, repeated in bands.
    rows = []
    for _ in range(64):
        bits = bytearray(row_bytes)
        x = 0
        while x < width:
            x += rng.randrange(20, 400)
            run = rng.randrange(5, 120)
            for b in range(x, min(x + run, width)):
                bits[b >> 3] |= 0x80 >> (b & 7)
            x += run
        rows.append(bytes(bits))
    blank = bytes(row_bytes)
    for i in range(16):
        body = b"".join(rows[(y * 7 + i) % 64] if (y // 40 + i) % 3 else blank for y in range(height))
        mask = pdf.make_stream(zlib.compress(body, 6), Type=Name.XObject, Subtype=Name.Image, Width=width,
                               Height=height, BitsPerComponent=1, ColorSpace=Name.DeviceGray,
                               Filter=Name.FlateDecode)
        image = pdf.make_stream(bytes([200, 30, 30, 30, 200, 30, 30, 30, 200, 200, 200, 30]), Type=Name.XObject,
                                Subtype=Name.Image, Width=2, Height=2, BitsPerComponent=8,
                                ColorSpace=Name.DeviceRGB, SMask=mask)
        xobjects["/Im%d" % i] = image
        x, y = 20 + (i % 4) * 230, 20 + (i // 4) * 130
        content += b"q 220 0 0 27 %d %d cm /Im%d Do Q\n" % (x, y, i)
    page.obj.Resources = Dictionary(XObject=Dictionary(xobjects))
    page.obj.Contents = pdf.make_stream(content)
    pdf.save(path)


def blank(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    pdf.save(path)


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("blank", blank), ("ei-candidates", ei_candidates), ("direct-fonts", direct_fonts),
                       ("soft-masks", soft_masks)):
        path = os.path.join(out, name + ".pdf")
        if not os.path.exists(path):
            make(path)


if __name__ == "__main__":
    main(sys.argv)
