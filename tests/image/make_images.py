#!/usr/bin/python3
"""Writes one PDF per image case into OUTDIR with pikepdf, each image XObject
as object 5 of the file (its number is printed as "NAME NUMBER"). Samples
are random, seeded per case, so every run makes the same files."""
import random
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name, Stream

W, H = 29, 17


def samples(seed, count, bits):
    rng = random.Random(seed)
    return [rng.randrange(1 << bits) for _ in range(count)]


def pack(values, bits, width, components):
    """Rows of `values` packed most significant bit first, each row byte aligned."""
    out = bytearray()
    per_row = width * components
    for y in range(len(values) // per_row):
        row = values[y * per_row:(y + 1) * per_row]
        if bits == 16:
            for v in row:
                out += bytes((v >> 8, v & 255))
            continue
        if bits == 8:
            out += bytes(row)
            continue
        acc, n = 0, 0
        for v in row:
            acc = (acc << bits) | v
            n += bits
            while n >= 8:
                n -= 8
                out.append((acc >> n) & 255)
        if n:
            out.append((acc << (8 - n)) & 255)
    return bytes(out)


def image(pdf, data, width, height, bits, colorspace, **extra):
    d = Dictionary(Type=Name.XObject, Subtype=Name.Image, Width=width, Height=height, BitsPerComponent=bits)
    if colorspace is not None:
        d.ColorSpace = colorspace
    for k, v in extra.items():
        d[Name("/" + k)] = v
    s = Stream(pdf, zlib.compress(data), d)
    s.Filter = Name.FlateDecode
    return pdf.make_indirect(s)


def page_with(pdf, img):
    page = pdf.add_blank_page(page_size=(200, 200))
    page.Resources = Dictionary(XObject=Dictionary(Im0=img))
    page.Contents = pdf.make_stream(b"q 100 0 0 100 0 0 cm /Im0 Do Q")


def case(name, build):
    pdf = pikepdf.new()
    img = build(pdf)
    page_with(pdf, img)
    pdf.save(f"{OUT}/{name}.pdf")
    with pikepdf.open(f"{OUT}/{name}.pdf") as saved:
        print(name, saved.pages[0].Resources.XObject.Im0.objgen[0])


def plain(space, comps, bits, **extra):
    def build(pdf):
        v = samples(zlib.crc32(f"{space}{comps}{bits}".encode()), W * H * comps, bits)
        cs = Name("/" + space) if isinstance(space, str) else space
        return image(pdf, pack(v, bits, W, comps), W, H, bits, cs, **extra)
    return build


def indexed(bits):
    def build(pdf):
        count = 1 << bits
        rng = random.Random(bits)
        table = bytes(rng.randrange(256) for _ in range(count * 3))
        v = samples(bits + 100, W * H, bits)
        cs = Array([Name.Indexed, Name.DeviceRGB, count - 1, pikepdf.String(table)])
        return image(pdf, pack(v, bits, W, 1), W, H, bits, cs)
    return build


def with_smask(matte=None):
    def build(pdf):
        v = samples(7, W * H * 3, 8)
        m = samples(8, W * H, 8)
        extra = {}
        if matte is not None:
            extra["Matte"] = Array(matte)
        mask = image(pdf, bytes(m), W, H, 8, Name.DeviceGray, **extra)
        return image(pdf, bytes(v), W, H, 8, Name.DeviceRGB, SMask=mask)
    return build


def with_stencil(pdf):
    v = samples(9, W * H * 3, 8)
    m = samples(10, W * H, 1)
    mask = image(pdf, pack(m, 1, W, 1), W, H, 1, None, ImageMask=True)
    return image(pdf, bytes(v), W, H, 8, Name.DeviceRGB, Mask=mask)


OUT = sys.argv[1]
for bits in (1, 2, 4, 8, 16):
    case(f"gray{bits}", plain("DeviceGray", 1, bits))
    case(f"rgb{bits}", plain("DeviceRGB", 3, bits))
for bits in (1, 2, 4, 8):
    case(f"indexed{bits}", indexed(bits))
case("cmyk8", plain("DeviceCMYK", 4, 8))
case("gray8decode", plain("DeviceGray", 1, 8, Decode=Array([1, 0])))
case("rgb8key", plain("DeviceRGB", 3, 8, Mask=Array([0, 100, 0, 100, 0, 100])))
case("gray4key", plain("DeviceGray", 1, 4, Mask=Array([3, 9])))
case("smask", with_smask())
case("smaskmatte", with_smask([0.5, 0.25, 1]))
case("stencil", with_stencil)


def special(kind):
    def build(pdf):
        if kind == "icc3":
            profile = Stream(pdf, b"not a profile", Dictionary(N=3, Alternate=Name.DeviceRGB))
            cs = Array([Name.ICCBased, pdf.make_indirect(profile)])
            n = 3
        elif kind == "separation":
            fn = Dictionary(FunctionType=2, Domain=Array([0, 1]), C0=Array([1, 1, 1]), C1=Array([1, 0, 0]), N=1)
            cs = Array([Name.Separation, Name("/Spot"), Name.DeviceRGB, fn])
            n = 1
        elif kind == "devicen":
            fn = Dictionary(FunctionType=4, Domain=Array([0, 1, 0, 1]), Range=Array([0, 1, 0, 1, 0, 1]))
            fs = Stream(pdf, b"{ 0 exch }", fn)
            cs = Array([Name.DeviceN, Array([Name("/A"), Name("/B")]), Name.DeviceRGB, pdf.make_indirect(fs)])
            n = 2
        elif kind == "indexedcmyk":
            table = bytes(random.Random(3).randrange(256) for _ in range(4 * 16))
            cs = Array([Name.Indexed, Name.DeviceCMYK, 15, pikepdf.String(table)])
            n = 1
            return image(pdf, pack(samples(11, W * H, 4), 4, W, 1), W, H, 4, cs)
        else:  # lab
            cs = Array([Name.Lab, Dictionary(WhitePoint=Array([0.9505, 1, 1.089]), Range=Array([-100, 100, -100, 100]))])
            n = 3
        return image(pdf, bytes(samples(12, W * H * n, 8)), W, H, 8, cs)
    return build


for kind in ("icc3", "separation", "devicen", "indexedcmyk", "lab"):
    case(kind, special(kind))
