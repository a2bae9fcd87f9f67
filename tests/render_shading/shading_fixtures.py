#!/usr/bin/python3
"""Makes the shading and pattern fixture PDFs in a folder: shading_fixtures.py DIR.

Each file has one page, written with pikepdf. Hostile files (names starting
with "hostile-") are made too; they are not compared with anything.
"""

import os
import struct
import sys
import zlib
from decimal import Decimal

import pikepdf
from pikepdf import Array, Dictionary, Name


def page(path, content, resources=None, width=200, height=200, rotate=None):
    pdf = pikepdf.new()
    p = pdf.add_blank_page(page_size=(width, height))
    p.obj.Contents = pdf.make_stream(content.encode("latin-1"))
    if rotate is not None:
        p.obj.Rotate = rotate
    if resources:
        p.obj.Resources = resources(pdf)
    pdf.save(path)


def ramp(c0, c1):
    return Dictionary(FunctionType=2, Domain=[0, 1], C0=c0, C1=c1, N=1)


def axial(coords, extend, **extra):
    d = Dictionary(ShadingType=2, ColorSpace=Name.DeviceRGB, Coords=coords,
                   Function=ramp([1, 0, 0], [0, 0, 1]), Extend=extend)
    for k, v in extra.items():
        d[Name("/" + k)] = v
    return d


def radial(coords, extend, **extra):
    d = Dictionary(ShadingType=3, ColorSpace=Name.DeviceRGB, Coords=coords,
                   Function=ramp([1, 1, 0], [0, 0.5, 0]), Extend=extend)
    for k, v in extra.items():
        d[Name("/" + k)] = v
    return d


def sh_page(path, shading, before="0.85 g 0 0 200 200 re f ", cm=""):
    page(path, before + "q " + cm + " /S1 sh Q",
         lambda pdf: Dictionary(Shading=Dictionary(S1=shading)))


def pattern_page(path, content, patterns, rotate=None, extra=None):
    def resources(pdf):
        d = Dictionary(Pattern=Dictionary({"/" + k: v(pdf) for k, v in patterns.items()}))
        if extra:
            for k, v in extra(pdf).items():
                d[Name("/" + k)] = v
        return d
    page(path, content, resources, rotate=rotate)


def mesh_stream(pdf, data, **entries):
    s = pdf.make_stream(data)
    for k, v in entries.items():
        s[Name("/" + k)] = v
    return s


def u16(v, lo=0, hi=200):
    return struct.pack(">H", int(round((v - lo) / (hi - lo) * 65535)))


def rgb8(r, g, b):
    return bytes([int(r * 255), int(g * 255), int(b * 255)])


def free_form(pdf):
    data = b""
    verts = [(0, 20, 20, (1, 0, 0)), (0, 180, 30, (0, 1, 0)), (0, 60, 180, (0, 0, 1)),
             (1, 190, 190, (1, 1, 0))]
    for f, x, y, c in verts:
        data += bytes([f]) + u16(x) + u16(y) + rgb8(*c)
    return mesh_stream(pdf, data, ShadingType=4, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16,
                       BitsPerComponent=8, BitsPerFlag=8, Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1])


def lattice(pdf):
    data = b""
    for j, y in enumerate((20, 100, 180)):
        for i, x in enumerate((20, 100 + 20 * (j - 1), 180)):
            data += u16(x) + u16(y) + bytes([int(255 * (i / 2.0)), int(255 * (j / 2.0)), 128])
    return mesh_stream(pdf, data, ShadingType=5, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16,
                       BitsPerComponent=8, VerticesPerRow=3, Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1])


def coons_points():
    # p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10: a square with bent sides.
    return [(20, 20), (0, 80), (40, 130), (20, 180), (80, 200), (130, 160), (180, 180),
            (200, 130), (160, 70), (180, 20), (120, 40), (70, 0)]


def coons(pdf, tensor=False):
    data = bytes([0])
    for x, y in coons_points():
        data += u16(x) + u16(y)
    if tensor:
        for x, y in [(60, 60), (60, 140), (140, 140), (140, 60)]:
            data += u16(x) + u16(y)
    for c in [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)]:
        data += rgb8(*c)
    return mesh_stream(pdf, data, ShadingType=7 if tensor else 6, ColorSpace=Name.DeviceRGB,
                       BitsPerCoordinate=16, BitsPerComponent=8, BitsPerFlag=8,
                       Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1])


def function_based(pdf):
    fn = pdf.make_stream(b"{ 0.5 }", FunctionType=4, Domain=[0, 1, 0, 1], Range=[0, 1, 0, 1, 0, 1])
    return Dictionary(ShadingType=1, ColorSpace=Name.DeviceRGB, Domain=[0, 1, 0, 1],
                      Matrix=[160, 0, 0, 160, 20, 20], Function=fn)


def tiling(pdf, cell, bbox, step, paint_type=1, matrix=None, resources=None):
    s = pdf.make_stream(cell.encode("latin-1"), PatternType=1, PaintType=paint_type, TilingType=1,
                        BBox=bbox, XStep=step[0], YStep=step[1],
                        Resources=resources if resources is not None else Dictionary())
    if matrix:
        s.Matrix = matrix
    return s


def shading_pattern(shading, matrix=None):
    def make(pdf):
        d = Dictionary(PatternType=2, Shading=shading if not callable(shading) else shading(pdf))
        if matrix:
            d.Matrix = matrix
        return d
    return make


CELL = "1 0 0 rg 2 2 8 8 re f 0 0 1 rg 10 10 8 8 re f 0 0.6 0 RG 1 w 0 0 m 20 20 l S"


def make_all(out):
    def f(name):
        return os.path.join(out, name + ".pdf")

    # Axial and radial shadings with each extend flag.
    for name, ext in (("none", [False, False]), ("start", [True, False]), ("end", [False, True]),
                      ("both", [True, True])):
        sh_page(f("axial-" + name), axial([60, 70, 140, 130], ext))
        sh_page(f("radial-" + name), radial([80, 90, 10, 110, 110, 50], ext))
    sh_page(f("radial-outside"), radial([50, 50, 20, 140, 140, 40], [True, True]))
    sh_page(f("axial-bbox"), axial([0, 0, 200, 200], [True, True], BBox=[50, 40, 150, 120]))
    sh_page(f("radial-bbox"), radial([100, 100, 0, 100, 100, 80], [False, False], BBox=[40, 40, 160, 110]))
    sh_page(f("axial-skewed"), axial([20, 100, 100, 100], [True, True]), cm="1 0.3 0.6 1 20 0 cm")
    sh_page(f("radial-skewed"), radial([100, 100, 0, 100, 100, 60], [False, True]),
            cm="1 0 0.7 0.5 -40 50 cm")
    # Background of a shading pattern fills the path where the shading does not reach.
    pattern_page(f("pattern-background"), "0.85 g 0 0 200 200 re f /Pattern cs /P1 scn 20 20 160 160 re f",
                 {"P1": shading_pattern(axial([70, 0, 130, 0], [False, False], Background=[0, 1, 0]))})
    # "sh" ignores the background.
    sh_page(f("sh-background"), axial([70, 0, 130, 0], [False, False], Background=[0, 1, 0]))

    # One page per shading type.
    page(f("type-1"), "0.85 g 0 0 200 200 re f /S1 sh",
         lambda pdf: Dictionary(Shading=Dictionary(S1=function_based(pdf))))
    sh_page(f("type-2"), axial([20, 20, 180, 180], [True, True]))
    sh_page(f("type-3"), radial([100, 100, 5, 100, 100, 90], [True, False]))
    for name, make in (("type-4", free_form), ("type-5", lattice), ("type-6", coons),
                       ("type-7", lambda pdf: coons(pdf, True))):
        page(f(name), "0.85 g 0 0 200 200 re f /S1 sh",
             lambda pdf, make=make: Dictionary(Shading=Dictionary(S1=make(pdf))))

    # Tiling patterns: coloured and uncoloured, steps smaller and larger than
    # the cell, on a page turned by 90 degrees.
    fill = "0.9 g 0 0 200 200 re f /Pattern cs /P1 scn 10 10 180 180 re f"
    pattern_page(f("tiling-small-step"), fill,
                 {"P1": lambda pdf: tiling(pdf, CELL, [0, 0, 20, 20], (14, 14))}, rotate=90)
    pattern_page(f("tiling-large-step"), fill,
                 {"P1": lambda pdf: tiling(pdf, CELL, [0, 0, 20, 20], (32, 27))}, rotate=90)
    pattern_page(f("tiling-rotated-matrix"), fill,
                 {"P1": lambda pdf: tiling(pdf, CELL, [0, 0, 20, 20], (24, 24), matrix=[0.8, 0.6, -0.6, 0.8, 0, 0])})
    pattern_page(f("tiling-uncolored"),
                 "0.9 g 0 0 200 200 re f /CsP cs 0 0.4 1 /P1 scn 10 10 180 80 re f "
                 "1 0 0.5 /P1 scn 10 110 180 80 re f",
                 {"P1": lambda pdf: tiling(pdf, "0 0 6 6 re f 3 3 m 12 12 l S", [0, 0, 12, 12], (12, 12),
                                           paint_type=2)},
                 rotate=90,
                 extra=lambda pdf: {"ColorSpace": Dictionary(CsP=Array([Name.Pattern, Name.DeviceRGB]))})

    # Pattern-filled strokes and text.
    pattern_page(f("pattern-stroke"),
                 "/Pattern CS /P1 SCN 12 w 20 30 m 180 170 l S 20 170 m 180 30 l S "
                 "1 J 16 w 30 100 m 80 190 120 10 170 100 c S",
                 {"P1": shading_pattern(axial([0, 0, 200, 0], [True, True]))})
    pattern_page(f("pattern-stroke-tiling"),
                 "/Pattern CS /P2 SCN 14 w 30 100 m 80 190 120 10 170 100 c S 20 20 m 180 40 l S",
                 {"P2": lambda pdf: tiling(pdf, CELL, [0, 0, 20, 20], (20, 20))})
    pattern_page(f("pattern-text"),
                 "/Pattern cs /P1 scn BT /F1 60 Tf 10 110 Td (Orvo) Tj ET "
                 "/P2 scn BT /F1 60 Tf 10 30 Td (Text) Tj ET",
                 {"P1": shading_pattern(axial([0, 0, 200, 0], [True, True])),
                  "P2": lambda pdf: tiling(pdf, CELL, [0, 0, 20, 20], (20, 20))},
                 extra=lambda pdf: {"Font": Dictionary(F1=Dictionary(Type=Name.Font, Subtype=Name.Type1,
                                                                      BaseFont=Name("/Helvetica-Bold")))})
    # Stencil masks painted with a shading pattern and a tiling pattern.
    def stencil(pdf):
        rows = bytes([0b11110000 if (r // 4) % 2 == 0 else 0b00001111 for r in range(8)])
        mask = pdf.make_stream(rows, Type=Name.XObject, Subtype=Name.Image, Width=8, Height=8, ImageMask=True,
                               BitsPerComponent=1)
        return Dictionary(XObject=Dictionary(M=mask),
                          Pattern=Dictionary(P1=shading_pattern(axial([0, 0, 200, 0], [True, True]))(pdf),
                                             P2=tiling(pdf, CELL, [0, 0, 20, 20], (20, 20))))
    page(f("pattern-stencil"),
         "0.9 g 0 0 200 200 re f /Pattern cs /P1 scn q 180 0 0 80 10 110 cm /M Do Q "
         "/P2 scn q 180 0 0 80 10 10 cm /M Do Q", stencil)
    make_hostile(out)


def make_hostile(out):
    def f(name):
        return os.path.join(out, "hostile-" + name + ".pdf")

    # A patch mesh cut in the middle of its second patch.
    def cut(pdf):
        s = coons(pdf)
        data = bytes(s.read_bytes())
        return mesh_stream(pdf, data + data[:30], ShadingType=6, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16,
                           BitsPerComponent=8, BitsPerFlag=8, Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1])
    page(f("mesh-truncated"), "/S1 sh", lambda pdf: Dictionary(Shading=Dictionary(S1=cut(pdf))))

    # A patch mesh of 4 million patches (far past the bound of what one mesh reads), each over the whole page.
    def huge(pdf):
        one = bytes([0]) + b"".join(u16(x) + u16(y) for x, y in coons_points()) + rgb8(1, 0, 0) * 4
        count = 4 * 10 ** 6
        compressor = zlib.compressobj(9)
        block = one * 10000
        parts = [compressor.compress(block) for _ in range(count // 10000)]
        parts.append(compressor.flush())
        s = pdf.make_stream(b"".join(parts))
        s.Filter = Name.FlateDecode
        for k, v in dict(ShadingType=6, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16, BitsPerComponent=8,
                         BitsPerFlag=8, Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1]).items():
            s[Name("/" + k)] = v
        return s
    page(f("mesh-huge"), "/S1 sh", lambda pdf: Dictionary(Shading=Dictionary(S1=huge(pdf))))

    # A lattice with a row of 2^31 - 1 vertices.
    def wide(pdf):
        return mesh_stream(pdf, b"\x00" * 64, ShadingType=5, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16,
                           BitsPerComponent=8, VerticesPerRow=2147483647,
                           Decode=[0, 200, 0, 200, 0, 1, 0, 1, 0, 1])
    page(f("lattice-wide"), "/S1 sh", lambda pdf: Dictionary(Shading=Dictionary(S1=wide(pdf))))

    # Triangles with coordinates far off the page (Decode to +-10^30) beside one on it.
    def far(pdf):
        data = b""
        for f_, x, y in ((0, 0, 0), (0, 65535, 0), (0, 0, 65535), (0, 32768, 32768), (0, 32770, 32768),
                         (0, 32768, 32770)):
            data += bytes([f_]) + struct.pack(">HH", x, y) + rgb8(0, 0.5, 1)
        return mesh_stream(pdf, data, ShadingType=4, ColorSpace=Name.DeviceRGB, BitsPerCoordinate=16,
                           BitsPerComponent=8, BitsPerFlag=8,
                           Decode=[Decimal("-1000000000000000000000000000000.5"), Decimal("1000000000000000000000000000000.5"),
                                   Decimal("-1000000000000000000000000000000.5"), Decimal("1000000000000000000000000000000.5"),
                                   0, 1, 0, 1, 0, 1])
    page(f("mesh-far"), "/S1 sh", lambda pdf: Dictionary(Shading=Dictionary(S1=far(pdf))))

    # Patterns painting with themselves, a cycle of two, and a chain of 40.
    def recursive(pdf):
        p1 = pdf.make_indirect(tiling(pdf, "/Pattern cs /P1 scn 0 0 10 10 re f 1 0 0 rg 2 2 4 4 re f",
                                      [0, 0, 10, 10], (10, 10)))
        p1.Resources = Dictionary(Pattern=Dictionary(P1=p1))
        a = pdf.make_indirect(tiling(pdf, "/Pattern cs /B scn 0 0 10 10 re f", [0, 0, 10, 10], (9, 9)))
        b = pdf.make_indirect(tiling(pdf, "/Pattern cs /A scn 0 0 10 10 re f", [0, 0, 10, 10], (7, 7)))
        a.Resources = Dictionary(Pattern=Dictionary(B=b))
        b.Resources = Dictionary(Pattern=Dictionary(A=a))
        chain = []
        for i in range(40):
            chain.append(pdf.make_indirect(tiling(pdf, "/Pattern cs /N scn 0 0 12 12 re f 0 0 1 rg 1 1 3 3 re f",
                                                  [0, 0, 12, 12], (5, 5))))
        for i in range(39):
            chain[i].Resources = Dictionary(Pattern=Dictionary(N=chain[i + 1]))
        return Dictionary(Pattern=Dictionary(P1=p1, A=a, C=chain[0]))
    page(f("pattern-recursion"),
         "/Pattern cs /P1 scn 0 0 200 60 re f /A scn 0 70 200 60 re f /C scn 0 140 200 60 re f", recursive)

    # A cell 100,000 pixels wide and a step of a millionth of a point.
    def wide_cell(pdf):
        big = tiling(pdf, "0 0 1 rg 0 0 100000 10 re f", [0, 0, 100000, 100000], (100000, 100000))
        tiny = tiling(pdf, "1 0 0 rg 0 0 50 50 re f", [0, 0, 50, 50], (0.000001, 0.000001))
        return Dictionary(Pattern=Dictionary(P1=big, P2=tiny))
    page(f("cell-wide"), "/Pattern cs /P1 scn 0 0 200 100 re f /P2 scn 0 100 200 100 re f", wide_cell)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    make_all(sys.argv[1])
