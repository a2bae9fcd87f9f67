#!/usr/bin/python3
"""embed_jpx.py OUT.pdf IN WIDTH HEIGHT SPACE SMASKINDATA: one page drawing
the JPEG 2000 bytes as they are (JPXDecode); SPACE "-" leaves /ColorSpace out,
SMASKINDATA 0 leaves /SMaskInData out. embed_jpx.py find IN.pdf: the object
number of the first page's first image. Prints the image's object number."""
import sys

import pikepdf
from pikepdf import Dictionary, Name, Stream


def first_image(path):
    with pikepdf.open(path) as saved:
        xobjects = saved.pages[0].Resources.XObject
        return xobjects[sorted(xobjects.keys())[0]].objgen[0]


if sys.argv[1] == "find":
    print(first_image(sys.argv[2]))
    sys.exit(0)
out, data, width, height, space, smask = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
pdf = pikepdf.new()
d = Dictionary(Type=Name.XObject, Subtype=Name.Image, Width=width, Height=height, Filter=Name.JPXDecode)
if space != "-":
    d.ColorSpace = Name("/" + space)
if smask:
    d.SMaskInData = smask
img = pdf.make_indirect(Stream(pdf, open(data, "rb").read(), d))
page = pdf.add_blank_page(page_size=(200, 200))
page.Resources = Dictionary(XObject=Dictionary(Im0=img))
page.Contents = pdf.make_stream(b"q 100 0 0 100 0 0 cm /Im0 Do Q")
pdf.save(out)
print(first_image(out))
