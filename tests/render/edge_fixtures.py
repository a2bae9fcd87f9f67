#!/usr/bin/python3
"""Makes the fixtures of the renderer's edge cases in a folder (pikepdf):
edge_fixtures.py DIR.

  inline-*.pdf   a 2x2 RGB inline image drawn 200 x 100 at (50, 50), then a
                 blue square at (10, 10): AHx, A85 and Flate data with and
                 without white space before EI, /CS naming an Indexed, an
                 ICC-based and an alias space of the page's resources
  inline-*-ref.pdf  the same page with the image as an XObject in DeviceRGB
                 (what the inline image must look like)
  strips.pdf     two opaque 8-bit black images meeting at y = 75.37
  matte-*.pdf    a 3x1 image with a soft mask of alphas 255, 128, 64 and a
                 /Matte, in Separation, DeviceN, Lab and Indexed; the colours
                 stored premultiplied with the matte
  matte-*-ref.pdf  the same image un-premultiplied, its mask without /Matte
  jpeg-*.pdf     a 16x16 /DCTDecode image whose data are cut or padded
  stencils.pdf   black 1-bit stencil masks of 2x2 ink under ca 0.3, 0.5
                 and 0.7, each 60 x 60 at (20 + 90 k, 70)
  strokes.pdf    axis-parallel black strokes 3.3 wide at fractional places:
                 a horizontal one from (20, 150.4) to (280, 150.4), a
                 vertical one from (100.6, 20) to (100.6, 120)
  type3.pdf      a Type 3 font with a FontBBox of zeros whose glyphs start
                 with d1 (from -200 to 700), named /c65, /g66 and /x in its
                 Differences, showing "AB" and "x" at size 20 from (20, 100)
The mattes' image covers 3 cells of 80 x 80 at (20, 60).
"""

import os
import sys
import zlib
import base64

import pikepdf
from pikepdf import Array, Dictionary, Name

PIXELS = [(230, 30, 30), (30, 200, 40), (40, 60, 220), (240, 220, 20)]
INDEXED_PALETTE = bytes(v for p in PIXELS for v in p)


def new_page(pdf, content, resources=None, width=300, height=200):
    page = pdf.add_blank_page(page_size=(width, height))
    page.obj.Contents = pdf.make_stream(content)
    if resources is not None:
        page.obj.Resources = resources
    return page


def a85(data):
    return base64.a85encode(data) + b"~>"


def inline_pages(out):
    rgb = bytes(v for p in PIXELS for v in p)
    after = b"\nQ 0 0 1 rg 10 10 20 20 re f\n"
    head = b"q 200 0 0 100 50 50 cm BI /W 2 /H 2 /BPC 8 "
    cases = {
        "ahx-tight": b"/CS /RGB /F /AHx ID " + rgb.hex().encode() + b">EI",
        "ahx-spaced": b"/CS /RGB /F /AHx ID " + rgb.hex().encode() + b">\nEI",
        "a85-tight": b"/CS /RGB /F /A85 ID " + a85(rgb) + b"EI",
        "a85-spaced": b"/CS /RGB /F /A85 ID " + a85(rgb) + b" EI",
        "flate-tight": b"/CS /RGB /F /Fl ID " + zlib.compress(rgb) + b"EI",
        "flate-spaced": b"/CS /RGB /F /Fl ID " + zlib.compress(rgb) + b"\nEI",
        "indexed": b"/CS /CS0 ID " + bytes([0, 1, 2, 3]) + b"\nEI",
        "icc": b"/CS /CS1 /F /AHx ID " + rgb.hex().encode() + b"> EI",
        "alias": b"/CS /CS2 /F /AHx ID " + rgb.hex().encode() + b"> EI",
    }
    for name, body in cases.items():
        pdf = pikepdf.new()
        profile = pdf.make_stream(b"not a profile", N=3, Alternate=Name.DeviceRGB)
        spaces = Dictionary(CS0=Array([Name.Indexed, Name.DeviceRGB, 3, pikepdf.String(INDEXED_PALETTE)]),
                            CS1=Array([Name.ICCBased, profile]), CS2=Name.DeviceRGB)
        new_page(pdf, head + body + after, Dictionary(ColorSpace=spaces))
        pdf.save(os.path.join(out, "inline-%s.pdf" % name))
    # The reference: the same picture as an image XObject.
    pdf = pikepdf.new()
    image = pdf.make_stream(rgb, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2, BitsPerComponent=8,
                            ColorSpace=Name.DeviceRGB)
    new_page(pdf, b"q 200 0 0 100 50 50 cm /Im Do" + after, Dictionary(XObject=Dictionary(Im=image)))
    pdf.save(os.path.join(out, "inline-ref.pdf"))


def strips(out):
    pdf = pikepdf.new()
    black = pdf.make_stream(bytes(4), Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2, BitsPerComponent=8,
                            ColorSpace=Name.DeviceGray)
    content = b"q 200 0 0 35.37 50 40 cm /Im Do Q q 200 0 0 34.63 50 75.37 cm /Im Do Q"
    new_page(pdf, content, Dictionary(XObject=Dictionary(Im=black)))
    pdf.save(os.path.join(out, "strips.pdf"))


# Mattes: per space the un-premultiplied components of three pixels, the
# matte, and how many bytes a component takes in the samples.
ALPHAS = [255, 128, 64]


def matte_spaces(pdf):
    sep_fn = Dictionary(FunctionType=2, Domain=Array([0, 1]), C0=Array([1, 1, 1]), C1=Array([0.2, 0.4, 0.9]), N=1)
    dn_fn = pdf.make_stream(b"{ 2 copy add 2 div 1 exch sub 3 1 roll 1 exch sub exch 1 exch sub exch 3 -1 roll }",
                            FunctionType=4, Domain=Array([0, 1, 0, 1]), Range=Array([0, 1, 0, 1, 0, 1]))
    return {
        # name: (space, components per pixel (0..1, or indexes), matte, decode scale per component)
        "separation": (Array([Name.Separation, Name("/Spot"), Name.DeviceRGB, sep_fn]),
                       [[0.9], [0.5], [0.1]], [0.3]),
        "devicen": (Array([Name.DeviceN, Array([Name("/A"), Name("/B")]), Name.DeviceRGB, dn_fn]),
                    [[0.8, 0.1], [0.2, 0.6], [0.5, 0.5]], [0.2, 0.7]),
        # Lab is not linear in RGB: colours equal to the matte come out as it.
        "lab": (Array([Name.Lab, Dictionary(WhitePoint=Array([0.9505, 1, 1.089]), Range=Array([-100, 100, -100, 100]))]),
                [[60, 40, -30]] * 3, [60, 40, -30]),
        "indexed": (Array([Name.Indexed, Name.DeviceRGB, 255,
                           pikepdf.String(bytes(v for i in range(256) for v in (i, 255 - i, i // 2)))]),
                    [[200], [60], [120]], [100]),
    }


def to_byte(name, k, value):
    if name == "lab":
        lo, hi = (0, 100) if k == 0 else (-100, 100)
        return round((value - lo) / (hi - lo) * 255)
    if name == "indexed":
        return round(value)
    return round(value * 255)


def mattes(out):
    for name in ("separation", "devicen", "lab", "indexed"):
        for reference in (False, True):
            pdf = pikepdf.new()
            space, pixels, matte = matte_spaces(pdf)[name]
            samples = []
            for pixel, alpha in zip(pixels, ALPHAS):
                a = alpha / 255
                for k, c in enumerate(pixel):
                    stored = c if reference else matte[k] + a * (c - matte[k])
                    samples.append(to_byte(name, k, stored))
            extra = {} if reference else {"Matte": Array(matte)}
            mask = pdf.make_stream(bytes(ALPHAS), Type=Name.XObject, Subtype=Name.Image, Width=3, Height=1,
                                   BitsPerComponent=8, ColorSpace=Name.DeviceGray, **extra)
            image = pdf.make_stream(bytes(samples), Type=Name.XObject, Subtype=Name.Image, Width=3, Height=1,
                                    BitsPerComponent=8, ColorSpace=space, SMask=mask)
            new_page(pdf, b"q 240 0 0 80 20 60 cm /Im Do Q", Dictionary(XObject=Dictionary(Im=image)))
            pdf.save(os.path.join(out, "matte-%s%s.pdf" % (name, "-ref" if reference else "")))


def jpegs(out):
    # A JPEG cut after its APP0 segment.
    app0 = bytes([0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10]) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    cases = {
        "soi-ff": bytes([0xFF, 0xD8, 0xFF]),
        "ff": bytes([0xFF]),
        "soi-ff-ff": bytes([0xFF, 0xD8, 0xFF, 0xFF]),
        "app0-ff": app0 + bytes([0xFF]),
    }
    for name, data in cases.items():
        pdf = pikepdf.new()
        image = pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Image, Width=16, Height=16,
                                BitsPerComponent=8, ColorSpace=Name.DeviceRGB, Filter=Name.DCTDecode)
        new_page(pdf, b"q 200 0 0 100 50 50 cm /Im Do Q", Dictionary(XObject=Dictionary(Im=image)))
        pdf.save(os.path.join(out, "jpeg-%s.pdf" % name))


def stencils(out):
    pdf = pikepdf.new()
    mask = pdf.make_stream(bytes([0x00, 0x00]), Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                           BitsPerComponent=1, ImageMask=True)
    states = Dictionary({"/A%d" % k: Dictionary(Type=Name.ExtGState, ca=ca) for k, ca in enumerate((0.3, 0.5, 0.7))})
    content = b"0 g " + b"".join(b"q /A%d gs 60 0 0 60 %d 70 cm /M Do Q " % (k, 20 + 90 * k) for k in range(3))
    new_page(pdf, content, Dictionary(XObject=Dictionary(M=mask), ExtGState=states))
    pdf.save(os.path.join(out, "stencils.pdf"))


def strokes(out):
    pdf = pikepdf.new()
    new_page(pdf, b"0 G 3.3 w 20 150.4 m 280 150.4 l S 100.6 20 m 100.6 120 l S")
    pdf.save(os.path.join(out, "strokes.pdf"))


def type3(out):
    pdf = pikepdf.new()
    procs = {n: pdf.make_stream(b"500 0 0 -200 400 700 d1 0 -200 400 900 re f") for n in ("c65", "g66", "x")}
    font = Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=Array([0, 0, 0, 0]),
                      FontMatrix=Array([0.001, 0, 0, 0.001, 0, 0]),
                      CharProcs=Dictionary({"/" + k: v for k, v in procs.items()}), FirstChar=65, LastChar=120,
                      Widths=Array([500] * 56),
                      Encoding=Dictionary(Type=Name.Encoding,
                                          Differences=Array([65, Name("/c65"), Name("/g66"), 120, Name("/x")])),
                      Resources=Dictionary())
    new_page(pdf, b"BT /F1 20 Tf 20 100 Td (AB) Tj ( ) Tj (x) Tj ET", Dictionary(Font=Dictionary(F1=font)))
    pdf.save(os.path.join(out, "type3.pdf"))


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    inline_pages(out)
    strips(out)
    mattes(out)
    jpegs(out)
    stencils(out)
    strokes(out)
    type3(out)


if __name__ == "__main__":
    main(sys.argv)
