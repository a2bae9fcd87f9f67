#!/usr/bin/python3
"""Writes the page and image fixtures into a folder, made with pikepdf and
img2pdf (Pillow makes the pictures):

  contents-dict.pdf  "Contents" an empty dictionary
  trees.pdf     boxes and "Rotate" (90, -90, 450) on nodes only, crop boxes
                partly and wholly outside the media box, "UserUnit" 0/2/1.5,
                every form of "Contents", resources on nodes and pages
  pagepage.pdf  "Pages" naming a page
  img-*.pdf     images: gray, RGB, CMYK (img2pdf); 1-bit masks, Decode [1 0],
                a colour key [-5 300], an SMask larger than its image (pikepdf)
"""
import io
import os
import sys
import zlib

import img2pdf
import pikepdf
from PIL import Image
from pikepdf import Array, Dictionary, Name


def tree(path):
    pdf = pikepdf.new()
    content = lambda data: pdf.make_stream(data)  # noqa: E731
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    form = pdf.make_stream(b"0 0 m 1 1 l S", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 1, 1])
    image = pdf.make_stream(b"\x00", Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1,
                            ColorSpace=Name.DeviceGray, BitsPerComponent=8)
    ps = pdf.make_stream(b"%", Type=Name.XObject, Subtype=Name.PS)
    node_res = pdf.make_indirect(Dictionary(Font=Dictionary(F2=font, F1=font, Fn=None),
                                            XObject=Dictionary(Im0=image, Fm0=form, P0=ps)))
    root = pdf.Root.Pages
    kids = []

    def page(parent, **entries):
        d = pdf.make_indirect(Dictionary(Type=Name.Page, Parent=parent, **entries))
        return d

    a = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=root, Rotate=90, CropBox=[20, 20, 580, 780],
                                     Resources=node_res))
    b = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=root, Rotate=-90, MediaBox=[0, 0, 300, 400]))
    c = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=b, Rotate=450, UserUnit=2))
    s1 = content(b"q 1 0 0 1 0 0 cm Q")
    s2 = content(b"BT /F1 12 Tf (x) Tj ET")
    arr = pdf.make_indirect(Array([s2, s1]))
    a_kids = [
        page(a, Contents=s1),
        page(a, Contents=Array([s1, s2]), CropBox=[-100, 100, 300, 900]),
        page(a, Contents=arr, CropBox=[700, 900, 800, 1000]),
        page(a, UserUnit=1.5),
    ]
    c_kids = [page(c, UserUnit=0), page(c, Rotate=180, Contents=Array([]))]
    b_kids = [c, page(b, Resources=Dictionary(Font=Dictionary(F9=font)), Contents=s2)]
    a.Kids = Array(a_kids)
    a.Count = len(a_kids)
    c.Kids = Array(c_kids)
    c.Count = len(c_kids)
    b.Kids = Array(b_kids)
    b.Count = 3
    root.Kids = Array([a, b])
    root.Count = 7
    root.MediaBox = Array([0, 0, 600, 800])
    pdf.save(path)


def pagepage(path):
    pdf = pikepdf.new()
    p = pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=[0, 0, 200, 300], Rotate=270,
                                     Contents=pdf.make_stream(b"0 0 m")))
    pdf.Root.Pages = p
    pdf.save(path)


def contents_dict(path):
    # poppler refuses such a page, qpdf and this reader read it without content.
    pdf = pikepdf.new()
    p = Dictionary(Type=Name.Page, MediaBox=[0, 0, 10, 10], Contents=Dictionary())
    pdf.pages.append(pikepdf.Page(p))
    pdf.save(path)


def picture(mode, size, color):
    buf = io.BytesIO()
    img = Image.new(mode, size, color)
    fmt = "JPEG" if mode == "CMYK" else "PNG"
    img.save(buf, format=fmt)
    return buf.getvalue()


def image_page(path, images):
    pdf = pikepdf.new()
    xobjects = Dictionary()
    ops = []
    for i, (data, entries) in enumerate(images):
        s = pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Image, **entries)
        xobjects["/Im%d" % i] = s
        ops.append(b"q 10 0 0 10 %d 0 cm /Im%d Do Q" % (i * 12, i))
    page = Dictionary(Type=Name.Page, MediaBox=[0, 0, 200, 200], Resources=Dictionary(XObject=xobjects),
                      Contents=pdf.make_stream(b"\n".join(ops)))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def images(folder):
    for name, mode, color in (("gray", "L", 128), ("rgb", "RGB", (10, 200, 30)), ("cmyk", "CMYK", (0, 50, 100, 0)),
                              ("mono", "1", 1)):
        with open(os.path.join(folder, "img-%s.pdf" % name), "wb") as f:
            f.write(img2pdf.convert(picture(mode, (7, 5), color)))
    smask = pikepdf.new()
    big = smask.make_stream(zlib.compress(b"\x80" * 64 * 48), Type=Name.XObject, Subtype=Name.Image, Width=64,
                            Height=48, ColorSpace=Name.DeviceGray, BitsPerComponent=8, Filter=Name.FlateDecode)
    del smask
    image_page(os.path.join(folder, "img-masks.pdf"), [
        (b"\xaa\x55" * 8, dict(Width=16, Height=8, ImageMask=True, Decode=[1, 0])),
        (b"\xf0" * 8, dict(Width=8, Height=8, ColorSpace=Name.DeviceGray, BitsPerComponent=1, Decode=[1, 0])),
        (b"\x10\x20\x30" * 4, dict(Width=2, Height=2, ColorSpace=Name.DeviceRGB, BitsPerComponent=8,
                                   Mask=[-5, 300, 0, 255, 7, 7])),
        (bytes(range(16)), dict(Width=4, Height=4, ColorSpace=Name.DeviceGray, BitsPerComponent=8)),
    ])
    # An image with a soft mask larger than itself.
    pdf = pikepdf.new()
    mask = pdf.make_stream(zlib.compress(b"\x80" * 64 * 48), Type=Name.XObject, Subtype=Name.Image, Width=64,
                           Height=48, ColorSpace=Name.DeviceGray, BitsPerComponent=8, Filter=Name.FlateDecode)
    img = pdf.make_stream(b"\x00\xff\x00" * 6, Type=Name.XObject, Subtype=Name.Image, Width=3, Height=2,
                          ColorSpace=Name.DeviceRGB, BitsPerComponent=8, SMask=mask)
    page = Dictionary(Type=Name.Page, MediaBox=[0, 0, 100, 100], Resources=Dictionary(XObject=Dictionary(Im0=img)),
                      Contents=pdf.make_stream(b"q 50 0 0 50 0 0 cm /Im0 Do Q"))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(os.path.join(folder, "img-smask.pdf"))
    _ = big


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    tree(os.path.join(folder, "trees.pdf"))
    pagepage(os.path.join(folder, "pagepage.pdf"))
    contents_dict(os.path.join(folder, "contents-dict.pdf"))
    images(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
