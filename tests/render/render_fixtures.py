#!/usr/bin/python3
"""Makes the renderer's fixture PDFs in a folder: render_fixtures.py DIR [NAME...].

Vector pages are written with pikepdf, scans with PIL and img2pdf, the
composite-font pages with pikepdf over installed fonts (fontTools finds the
glyphs). Each file has one page unless its name says otherwise.
"""

import io
import os
import sys
import zlib

import img2pdf
import pikepdf
from PIL import Image, ImageDraw


def vector_page(path, content, width=300, height=300, rotate=None, resources=None):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(width, height))
    page.obj.Contents = pdf.make_stream(content.encode("latin-1"))
    if rotate is not None:
        page.obj.Rotate = rotate
    if resources:
        page.obj.Resources = pikepdf.Dictionary(resources(pdf))
    pdf.save(path)


def hairlines():
    ops = ["0 w"]
    for i in range(12):
        import math
        a = math.radians(i * 15)
        ops.append("150 150 m %.3f %.3f l S" % (150 + 130 * math.cos(a), 150 + 130 * math.sin(a)))
    ops.append("0.05 w 20 20 m 280 20 l S 20 280 m 20 40 l S")
    ops.append("q 0 w [6 4] 0 d 30 60 m 270 60 l S Q")
    return "\n".join(ops)


def dashes():
    ops = ["4 w 0 0 1 RG"]
    y = 270
    for cap in (0, 1, 2):
        for pattern in ("[0 8]", "[12 6]", "[12 6 2 6]", "[4]"):
            ops.append("%d J %s 0 d 30 %d m 270 %d l S" % (cap, pattern, y, y))
            y -= 20
    ops.append("[] 0 d 8 w 1 J 40 20 m 260 28 l S")
    return "\n".join(ops)


def zero_rects():
    return "\n".join([
        "0 0 0 rg",
        "50 50 0 0 re f",
        "100 100 0 0 re f",
        "150 150 0 20 re f",
        "200 200 20 0 re f",
        "q 2 0 0 2 0 0 cm 120 30 0 0 re f Q",
        "1 0 0 RG 0 w 60 250 0 0 re S",
    ])


def spikes():
    return "\n".join([
        "0 0 1 rg",
        "30 30 m 270 30 l 30 30 l f",
        "30 60 m 270 90 l f",
        "150 150 m 250 150 l 250 250 l 250 150 l 150 150 l h f",
        "30 120 m 120 200 l 30 200 l f",
        "40 250 m 100 270 150 230 200 250 c 150 230 100 270 40 250 c f",
    ])


def far_clips():
    return "\n".join([
        "q -10000000 -10000000 20000000 20000000 re W n 1 0 0 rg 20 20 100 100 re f Q",
        "q 150 150 m 90000000 150 l 150 90000000 l h W n 0 0 1 rg 140 140 140 140 re f Q",
        "q -5000000 200 m 5000000 210 l 5000000 290 l -5000000 280 l h W* n 0 0.6 0 rg 0 190 300 110 re f Q",
        "q 20 130 m 100000 -100000 100000 100000 20 280 c h W n 0.5 g 0 125 120 40 re f Q",
        "0 0 0 RG 2 w -100000000 5 m 100000000 5 l S",
    ])


def clip_image(pdf):
    data = bytes((x * 8) % 256 for y in range(32) for x in range(32))
    image = pdf.make_stream(zlib.compress(data), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                            Width=32, Height=32, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceGray,
                            Filter=pikepdf.Name.FlateDecode)
    mask_bits = bytes(0xF0 if (y // 4) % 2 == 0 else 0x0F for y in range(16) for _ in range(2))
    stencil = pdf.make_stream(mask_bits, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                              Width=16, Height=16, BitsPerComponent=1, ImageMask=True)
    return {"/XObject": pikepdf.Dictionary({"/Im": image, "/St": stencil})}


CLIP_IMAGE = "\n".join([
    "q 150 150 m 150 233 83 300 0 300 c 0 150 l h W n 300 0 0 300 0 0 cm /Im Do Q",
    "q 160 20 m 290 20 l 225 140 l h W* n 140 0 0 140 155 10 cm /Im Do Q",
    "q 0 0.5 0 rg 100 0 0 100 180 180 cm /St Do Q",
    "q 1 0 0 rg 60 0 0 60 20 20 cm /St Do Q",
])

ROTATED = "\n".join([
    "1 0 0 rg 10 10 100 50 re f",
    "0 0 1 rg 200 300 m 280 380 l 200 380 l f",
    "0 w 0 0 0 RG 10 390 m 290 390 l S",
])


def scan_image(mode, size, seed):
    image = Image.new(mode, size, 255 if mode in ("L", "1") else (255, 255, 255))
    draw = ImageDraw.Draw(image)
    w, h = size
    ink = 0 if mode in ("L", "1") else (20, 30, 120)
    for i in range(0, h, max(1, h // 24)):
        draw.rectangle([w // 10, i, w // 10 + (i * 7 + seed) % (w * 8 // 10), i + max(1, h // 60)], fill=ink)
    draw.ellipse([w // 3, h // 3, w * 2 // 3, h * 2 // 3], outline=ink, width=max(1, w // 100))
    return image


def write_img2pdf(path, image, fmt, dpi, **save):
    buffer = io.BytesIO()
    image.save(buffer, format=fmt, dpi=(dpi, dpi), **save)
    with open(path, "wb") as out:
        out.write(img2pdf.convert(buffer.getvalue()))


T1_PROGRAM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
OTF_PROGRAM = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
TTF_PROGRAM = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def composite_page(path, subtype, program_key, program, content, cid_to_gid=None, subtype3=None):
    """One page (300 x 120) with a Type 0 font (Identity-H) whose descendant
    is `subtype` with the program under `program_key`, and `content`."""
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(300, 120))
    extra = {"Length1": len(program), "Length2": 0, "Length3": 0} if program_key == "/FontFile" else {}
    if program_key == "/FontFile2":
        extra = {"Length1": len(program)}
    if subtype3:
        extra["Subtype"] = pikepdf.Name(subtype3)
    stream = pdf.make_stream(program, **extra)
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Probe"), Flags=32,
        FontBBox=[-200, -300, 1200, 1000], ItalicAngle=0, Ascent=750, Descent=-250, CapHeight=700, StemV=80))
    descriptor[program_key] = stream
    descendant = pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name("/" + subtype), BaseFont=pikepdf.Name("/Probe"),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Identity"),
                                         Supplement=0),
        FontDescriptor=descriptor, DW=700)
    if cid_to_gid is not None:
        descendant.CIDToGIDMap = cid_to_gid if isinstance(cid_to_gid, pikepdf.Name) else pdf.make_stream(cid_to_gid)
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/Probe"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(descendant)]))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(content)
    pdf.save(path)


def composite_fixtures(p, want):
    """cid0-type1 (a Type 1 program in FontFile), cid0-cff (the CFF of the
    OpenType file in FontFile3 /CIDFontType0C), cid2-identity, cid2-stream
    (DejaVu Sans with CIDToGIDMap /Identity and as a stream sending CIDs
    1..5 to the glyphs of "Hello") and cid2-none (no CIDToGIDMap). Left out
    when the fonts are not installed."""
    if not all(os.path.exists(f) for f in (T1_PROGRAM, OTF_PROGRAM, TTF_PROGRAM)):
        return
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        return
    # CIDs of the Type 1 and CFF programs are glyph indices: 7, 8, 9 show H, I, J.
    shown = b"BT /F1 36 Tf 20 50 Td <0007000800090007> Tj ET"
    if want("cid0-type1"):
        composite_page(p("cid0-type1"), "CIDFontType0", "/FontFile", open(T1_PROGRAM, "rb").read(), shown)
    if want("cid0-cff"):
        cff = TTFont(OTF_PROGRAM).reader["CFF "]
        composite_page(p("cid0-cff"), "CIDFontType0", "/FontFile3", cff, shown, subtype3="/CIDFontType0C")
    ttf = open(TTF_PROGRAM, "rb").read()
    tt = TTFont(TTF_PROGRAM)
    gids = [tt.getGlyphID(tt.getBestCmap()[ord(c)]) for c in "Hello"]
    by_gid = b"BT /F1 36 Tf 20 50 Td <" + b"".join(b"%04X" % g for g in gids) + b"> Tj ET"
    if want("cid2-identity"):
        composite_page(p("cid2-identity"), "CIDFontType2", "/FontFile2", ttf, by_gid, pikepdf.Name.Identity)
    if want("cid2-none"):
        composite_page(p("cid2-none"), "CIDFontType2", "/FontFile2", ttf, by_gid)
    if want("cid2-stream"):
        table = bytearray(12)
        for cid, gid in enumerate(gids, start=1):
            table[2 * cid:2 * cid + 2] = gid.to_bytes(2, "big")
        composite_page(p("cid2-stream"), "CIDFontType2", "/FontFile2", ttf,
                       b"BT /F1 36 Tf 20 50 Td <00010002000300040005> Tj ET", bytes(table))


def main(argv):
    folder = argv[1]
    wanted = set(argv[2:])
    os.makedirs(folder, exist_ok=True)

    def want(name):
        return not wanted or name in wanted

    p = lambda name: os.path.join(folder, name + ".pdf")
    if want("hairlines"):
        vector_page(p("hairlines"), hairlines())
    if want("dashes"):
        vector_page(p("dashes"), dashes())
    if want("zero-rects"):
        vector_page(p("zero-rects"), zero_rects())
    if want("spikes"):
        vector_page(p("spikes"), spikes())
    if want("far-clips"):
        vector_page(p("far-clips"), far_clips())
    if want("clip-image"):
        vector_page(p("clip-image"), CLIP_IMAGE, resources=clip_image)
    for angle in (90, 180, 270):
        name = "rotated-%d" % angle
        if want(name):
            vector_page(p(name), ROTATED, width=300, height=400, rotate=angle)
    if want("scan-jpeg"):
        write_img2pdf(p("scan-jpeg"), scan_image("L", (827, 1169), 3), "JPEG", 100, quality=90)
    if want("scan-jpeg-rgb"):
        write_img2pdf(p("scan-jpeg-rgb"), scan_image("RGB", (827, 1169), 5), "JPEG", 100, quality=90)
    if want("scan-ccitt"):
        write_img2pdf(p("scan-ccitt"), scan_image("1", (1654, 2338), 7), "TIFF", 200, compression="group4")
    if want("scan-png"):
        write_img2pdf(p("scan-png"), scan_image("RGB", (827, 1169), 11), "PNG", 100)
    if want("scan-png-gray"):
        write_img2pdf(p("scan-png-gray"), scan_image("L", (827, 1169), 13), "PNG", 100)
    if want("jpeg-indirect-filter"):
        # The filter name as an indirect object.
        path = p("jpeg-indirect-filter")
        write_img2pdf(path, scan_image("RGB", (400, 560), 19), "JPEG", 100, quality=90)
        with pikepdf.open(path, allow_overwriting_input=True) as pdf:
            for image in pdf.pages[0].images.values():
                image.Filter = pikepdf.Array([pdf.make_indirect(pikepdf.Name.DCTDecode)])
            pdf.save(path)
    composite_fixtures(p, want)
    if want("large-image"):
        # 4200 x 4200 RGB at 72 dpi: more than 52 MB of rows at device size.
        write_img2pdf(p("large-image"), scan_image("RGB", (4200, 4200), 17), "PNG", 72)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
