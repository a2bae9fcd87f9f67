#!/usr/bin/python3
"""embed_jpeg.py OUT.pdf IN.jpg COLORSPACE WIDTH HEIGHT: one page drawing the
JPEG bytes as they are (DCTDecode) under the given device colour space; prints
the image's object number."""
import sys

import pikepdf
from pikepdf import Dictionary, Name, Stream

out, jpg, space, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
pdf = pikepdf.new()
d = Dictionary(Type=Name.XObject, Subtype=Name.Image, Width=width, Height=height, BitsPerComponent=8,
               ColorSpace=Name("/" + space), Filter=Name.DCTDecode)
if space == "DeviceCMYK" and len(sys.argv) > 6:
    d.Decode = pikepdf.Array([1, 0, 1, 0, 1, 0, 1, 0])
img = pdf.make_indirect(Stream(pdf, open(jpg, "rb").read(), d))
page = pdf.add_blank_page(page_size=(200, 200))
page.Resources = Dictionary(XObject=Dictionary(Im0=img))
page.Contents = pdf.make_stream(b"q 100 0 0 100 0 0 cm /Im0 Do Q")
pdf.save(out)
with pikepdf.open(out) as saved:
    print(saved.pages[0].Resources.XObject.Im0.objgen[0])
